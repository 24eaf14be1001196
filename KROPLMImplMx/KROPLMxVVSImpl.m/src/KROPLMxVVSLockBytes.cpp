/*
 * Presents one vault URL as a random-access byte store by working on a file in the temporary
 * folder. Reading downloads the stream into a private copy; writing goes to a file named after the
 * URL, which Close uploads through a bulk send. _FileILB2 is the open file and null between
 * sessions, _TmpFileUrl names the file to transfer, _ReadCopy names a download that is still
 * disposable, and _Written says that bytes wait for upload. Read and write modes prepare the file
 * in Open, while read-write mode waits for the first ReadAt or WriteAt. After a failed upload the
 * bytes stay in the file, and a later session can read, resend or replace them.
 */
#include "KROPLMxVVSLockBytes.h"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include "KROEnv.h"
#include "KROExceptionResult.h"
#include "KROFile.h"
#include "KROListPtrKROVVSUrl.h"
#include "KROPLMxVVSLockBytesTmpFile.h"
#include "KROPLMxVVSMassiveCopy.h"
#include "KROPLMxVVSMassiveSend.h"
#include "KROPLMxVVSOutput.h"
#include "KROPLMxVVSUtility.h"
#include "KROTempName.h"
#include "KROTempRegistry.h"
#include "KROTempSweep.h"
#include "KROVVSUrlUtils.h"

namespace {

void WriteLine(const KROUnicodeString& text) { KROPLMxVVSWriteLine(text.view()); }

// Downloaded copies are named after their owner: see the header.
constexpr const char* kReadCopyPrefix = ".read-";

}  // namespace

// Stores the parameters and nothing else: no file is created and nothing is transferred until Open
// or, in read-write mode, the first access.
KROPLMxVVSLockBytes::KROPLMxVVSLockBytes(const KROUnicodeString& iConnectionString1,
                                         const KROUnicodeString& iConnectionString2,
                                         KROVVSTransaction* iTransaction, const KROVVSUrl& iVVSUrl)
    : _ConnectionString1(iConnectionString1),
      _ConnectionString2(iConnectionString2),
      _Transaction(iTransaction),
      _VVSUrl(iVVSUrl) {}

// The open file is released before the downloaded copy is deleted. A file that has been written to
// is not deleted here, because _keepReadCopy has already cleared _ReadCopy for it.
KROPLMxVVSLockBytes::~KROPLMxVVSLockBytes() {
  // Released without Close: whatever was written stays in the temporary file only.
  if (_FileILB2) _FileILB2->Release();
  _dropReadCopy();
}

HRESULT KROPLMxVVSLockBytes::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (iid == IID_KROILockBytes2 || iid == IID_KROILockBytes) {
    *out = static_cast<KROILockBytes2*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT KROPLMxVVSLockBytes::Open(std::uint32_t mode, std::uint32_t arg2, std::int64_t arg3,
                                  std::int64_t* arg4) {
  return KROGuard([&] { return _open(mode, arg2, arg3, arg4); });
}

// Refuses to open while a file is in use. The mode is stored before the switch, because _readAt
// and _writeAt consult it when they have to prepare the file themselves.
HRESULT KROPLMxVVSLockBytes::_open(std::uint32_t mode, std::uint32_t arg2, std::int64_t arg3,
                                   std::int64_t* arg4) {
  if (_FileILB2) return STG_E_INVALIDHANDLE;
  _OpenMode = mode;
  switch (mode & KRO_STGM_ACCESS_MASK) {
    case KRO_STGM_READ: {
      const HRESULT hr = _downloadOrReopenKept();
      if (FAILED(hr)) {
        KROPLMxVVSWriteLine("KROPLMxVVSLockBytes::ReadAt -> _downloadToTmpFile FAILED ");
        return hr;
      }
      return _FileILB2 ? _FileILB2->Open(mode, arg2, arg3, arg4) : hr;
    }
    case KRO_STGM_WRITE: {
      // The bytes of a failed upload wait in the file for an Open + Close that writes
      // nothing; the session's first write empties the file.
      if (_Written) {
        const HRESULT hr = _reopenKeptFile();
        _EmptyOnFirstWrite = true;
        // The create flag is taken out so that opening does not start the file afresh: the kept
        // bytes must survive until the first write. If none comes, Close finds _Written still set
        // and uploads them again.
        return _FileILB2 ? _FileILB2->Open(mode & ~KRO_STGM_CREATE, arg2, arg3, arg4) : hr;
      }
      const HRESULT hr = _SetTmpFileILB2();
      return _FileILB2 ? _FileILB2->Open(mode, arg2, arg3, arg4) : hr;
    }
    case KRO_STGM_READWRITE:
      KROPLMxVVSWriteLine("KROPLMxVVSLockBytes RW Open download or tmp ILB open delayed");
      // The first access decides what happens: a read downloads the stream, a write starts with an
      // empty file and no download. The arguments are kept for that delayed open, and *arg4 is
      // copied because the caller's variable may be gone by then.
      _SavedArg2 = arg2;
      _SavedArg3 = arg3;
      if (arg4) {
        _SavedArg4 = *arg4;
        _SavedArg4Ptr = &_SavedArg4;
      } else {
        _SavedArg4Ptr = nullptr;
      }
      return S_OK;
    default: return E_INVALIDARG;
  }
}

HRESULT KROPLMxVVSLockBytes::ReadAt(std::uint64_t offset, void* buffer, ULONG count, ULONG* read) {
  return KROGuard([&] { return _readAt(offset, buffer, count, read); });
}

// Without an open file this prepares one, in read-write mode on the first access. Write mode is
// refused, since it has nothing to read from the vault.
HRESULT KROPLMxVVSLockBytes::_readAt(std::uint64_t offset, void* buffer, ULONG count, ULONG* read) {
  if (!_FileILB2) {
    const std::uint32_t access = _OpenMode & KRO_STGM_ACCESS_MASK;
    if (access != KRO_STGM_READ && access != KRO_STGM_READWRITE) {
      KROPLMxVVSWriteLine("KROPLMxVVSLockBytes::ReadAt invalid open mode");
      return E_FAIL;
    }
    const HRESULT hr = _downloadOrReopenKept();
    if (FAILED(hr)) {
      KROPLMxVVSWriteLine("KROPLMxVVSLockBytes::ReadAt -> _downloadToTmpFile FAILED ");
      return hr;
    }
    if (!_FileILB2) return E_FAIL;
    // A file that cannot be opened shows in the read itself.
    _FileILB2->Open(_OpenMode, _SavedArg2, _SavedArg3, _SavedArg4Ptr);
  }
  return _FileILB2->ReadAt(offset, buffer, count, read);
}

HRESULT KROPLMxVVSLockBytes::WriteAt(std::uint64_t offset, const void* buffer, ULONG count,
                                     ULONG* written) {
  return KROGuard([&] { return _writeAt(offset, buffer, count, written); });
}

// The steps before the actual write have a fixed order: get a file, turn a downloaded copy into
// the upload file, empty a kept file if this is a new write session, then write. A failure in the
// second or third step returns before any byte is changed.
HRESULT KROPLMxVVSLockBytes::_writeAt(std::uint64_t offset, const void* buffer, ULONG count,
                                      ULONG* written) {
  if (!_FileILB2) {
    if ((_OpenMode & KRO_STGM_ACCESS_MASK) != KRO_STGM_READWRITE) return E_FAIL;
    const HRESULT hr = _SetTmpFileILB2();
    if (FAILED(hr)) {
      KROPLMxVVSWriteLine("KROPLMxVVSLockBytes::WriteAt _SetTmpFileILB2 failed");
      return hr;
    }
    if (!_FileILB2) return E_FAIL;
    // A file that cannot be opened shows in the write itself.
    _FileILB2->Open(_OpenMode, _SavedArg2, _SavedArg3, _SavedArg4Ptr);
  }
  // Needed when a read came first in read-write mode. Without it Close would delete the changed
  // copy in _dropReadCopy before _upload could send it.
  if (const HRESULT kept = _keepReadCopy(); FAILED(kept)) return kept;
  if (_EmptyOnFirstWrite) {
    // A write session starts from an empty file: the kept bytes are superseded.
    const HRESULT emptied = _FileILB2->SetSize(0);
    if (FAILED(emptied)) return emptied;
    // Cleared only after the file was emptied, so a failed SetSize is tried again by the next
    // write.
    _EmptyOnFirstWrite = false;
  }
  const HRESULT hr = _FileILB2->WriteAt(offset, buffer, count, written);
  // From here on Close uploads the file. A session without a successful write, and with no bytes
  // kept from before, ends without a transfer.
  if (SUCCEEDED(hr)) _Written = true;
  return hr;
}

HRESULT KROPLMxVVSLockBytes::Flush() {
  return _FileILB2 ? _FileILB2->Flush() : STG_E_INVALIDHANDLE;
}

HRESULT KROPLMxVVSLockBytes::SetSize(std::uint64_t size) {
  return _FileILB2 ? _FileILB2->SetSize(size) : STG_E_INVALIDHANDLE;
}

HRESULT KROPLMxVVSLockBytes::Stat(KROSTATSTG* stat, std::uint32_t flag) {
  return _FileILB2 ? _FileILB2->Stat(stat, flag) : STG_E_INVALIDHANDLE;
}

// Region locks are not offered; both calls give the same answer whatever the range.
HRESULT KROPLMxVVSLockBytes::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return STG_E_UNIMPLEMENTEDFUNCTION;
}

HRESULT KROPLMxVVSLockBytes::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return STG_E_UNIMPLEMENTEDFUNCTION;
}

HRESULT KROPLMxVVSLockBytes::Close(int flag) {
  return KROGuard([&] { return _close(flag); });
}

// The file is closed and released before _upload, which reads it by its URL. If closing the file
// fails, everything stays as it was and the caller can call Close again. After a successful file
// close the result is that of the upload, so a failure code can come back although the file itself
// is already closed.
HRESULT KROPLMxVVSLockBytes::_close(int flag) {
  if (!_FileILB2) return STG_E_INVALIDHANDLE;
  const HRESULT hr = _FileILB2->Close(flag);
  if (FAILED(hr)) return hr;
  _FileILB2->Release();
  _FileILB2 = nullptr;
  _dropReadCopy();
  _EmptyOnFirstWrite = false;
  if (!_Written) {
    _TmpFile.Unlock();
    return hr;
  }
  const HRESULT sent = _upload();
  if (SUCCEEDED(sent)) {
    // Cleared only on success. After a failure the flag makes a later read or write session reopen
    // the kept file in place of a download or a new file.
    _Written = false;
    _TmpFile.Unlock();
  } else {
    // The temporary file is now the only copy of what was written: it stays locked, so
    // no other lock bytes of the URL replaces it while this one may send it again.
    WriteLine("KROPLMxVVSLockBytes::Close upload failed, the written bytes are kept in " +
              _TmpFileUrl.GetBody());
  }
  return sent;
}

HRESULT KROPLMxVVSLockBytes::Refresh() { return S_OK; }

// Sends a list of one source, the temporary file, to a list of one target, the vault URL. KROGuard
// encloses the transfer so that Release is reached on its failure paths too.
HRESULT KROPLMxVVSLockBytes::_upload() {
  KROPLMxVVSMassiveSend* send = new (std::nothrow)
      KROPLMxVVSMassiveSend(_Transaction, _ConnectionString1, _ConnectionString2);
  if (!send) return E_OUTOFMEMORY;
  const HRESULT hr = KROGuard([&] {
    KROListPtrKROVVSUrl from(1);
    KROListPtrKROVVSUrl to(1);
    from.Append(&_TmpFileUrl);
    to.Append(&_VVSUrl);
    return send->Send(from, to, nullptr, KROIVVSMassiveSend::ContinueOnError);
  });
  send->Release();
  return hr;
}

// The name depends on the vault URL and not on this object, so lock bytes for the same URL arrive
// at the same path; the lock held through _TmpFile settles which of them may use it. Callers must
// check the result before using path, because it is assembled even when the name could not be
// made.
HRESULT KROPLMxVVSLockBytes::_getTmpFilePath(KROUnicodeString& path) {
  KROUnicodeString temp;
  const HRESULT env = KROGetEnvValue("KROTemp", temp);
  if (FAILED(env)) return env;
  KROUnicodeString dir;
  const HRESULT folder = KROPLMxVVSLockBytesTmpFile::Folder(temp, dir);
  if (FAILED(folder)) return folder;
  KROUnicodeString name;
  const HRESULT named = GetMarshalledZUBUrl(_VVSUrl, name);
  path = dir + "\\" + name;
  return named;
}

HRESULT KROPLMxVVSLockBytes::_SetTmpFileILB2() {
  KROUnicodeString path;
  HRESULT hr = _getTmpFilePath(path);
  if (FAILED(hr)) return hr;
  // A write starts empty: what an earlier use of the URL left, this object's own kept
  // bytes included, must not trail behind shorter new bytes.
  hr = _TmpFile.Create(path);
  if (FAILED(hr)) {
    KROPLMxVVSWriteLine(
        "KROPLMxVVSLockBytes::_SetTmpFileILB2 STGM_WRTIE KROCreateFileILockBytes2 failed ");
    return hr;
  }
  // Create has replaced the earlier content, so no bytes are waiting any more, and a Close without
  // a write must not upload the empty file.
  _Written = false;
  return _makeFileILB2(path);
}

// Calls no Create, which would discard the kept bytes. It relies on the lock that the failed
// upload left in place.
HRESULT KROPLMxVVSLockBytes::_reopenKeptFile() {
  KROUnicodeString path;
  const HRESULT hr = _getTmpFilePath(path);
  if (FAILED(hr)) return hr;
  return _makeFileILB2(path);
}

HRESULT KROPLMxVVSLockBytes::_downloadOrReopenKept() {
  // A read serves the bytes of a failed upload: they are this object's latest.
  return _Written ? _reopenKeptFile() : _downloadToTmpFile();
}

// Sets the open file and _TmpFileUrl together, so that the later upload sends the very file being
// written.
HRESULT KROPLMxVVSLockBytes::_makeFileILB2(const KROUnicodeString& path) {
  HRESULT hr = KROCreateFileILockBytes2(path, &_FileILB2, 0);
  if (FAILED(hr)) {
    KROPLMxVVSWriteLine(
        "KROPLMxVVSLockBytes::_SetTmpFileILB2 STGM_WRTIE KROCreateFileILockBytes2 failed ");
    return hr;
  }
  hr = KROVVSUrlUtils::FromNativeFilePathToUrl(path, _TmpFileUrl);
  if (FAILED(hr)) {
    WriteLine("KROPLMxVVSLockBytes::Open FromNativeFilePathToUrl failed for file " + path);
    return hr;
  }
  return S_OK;
}

// The shared path supplies the folder, and _nameReadCopy then swaps in a private name, so a
// download does not overwrite a file that another object is writing for the same URL. The URL is
// formed before the transfer because it is the transfer's target.
HRESULT KROPLMxVVSLockBytes::_downloadToTmpFile() {
  KROUnicodeString path;
  HRESULT hr = _getTmpFilePath(path);
  if (FAILED(hr)) {
    KROPLMxVVSWriteLine("KROPLMxVVSLockBytes --> _getTmpFilePath failed");
    return hr;
  }
  hr = _nameReadCopy(path);
  if (FAILED(hr)) return hr;
  hr = KROVVSUrlUtils::FromNativeFilePathToUrl(path, _TmpFileUrl);
  if (FAILED(hr)) {
    WriteLine("KROPLMxVVSLockBytes::Open FromNativeFilePathToUrl failed for file " + path);
    return hr;
  }
  KROPLMxVVSMassiveCopy* copy =
      new (std::nothrow) KROPLMxVVSMassiveCopy(_ConnectionString1, _ConnectionString2, 1);
  if (!copy) return E_OUTOFMEMORY;
  const HRESULT copied = KROGuard([&] {
    KROListPtrKROVVSUrl from(1);
    KROListPtrKROVVSUrl to(1);
    from.Append(&_VVSUrl);
    to.Append(&_TmpFileUrl);
    return copy->Copy(from, to, nullptr);
  });
  copy->Release();
  // What a failed download wrote is not the stream.
  if (FAILED(copied)) {
    _dropReadCopy();
    return copied;
  }
  // Opened after the download has finished, so readers do not meet a partly filled file. If
  // opening fails, _ReadCopy still names the copy, and the next download or the destructor deletes
  // it.
  hr = KROCreateFileILockBytes2(path, &_FileILB2, 0);
  if (FAILED(hr)) {
    KROPLMxVVSWriteLine(
        "KROPLMxVVSLockBytes::_downloadToTmpFile KROCreateFileILockBytes2 failed after ZUB "
        "download");
  }
  return hr;
}

// path goes in as the shared upload path and comes out in the same folder with a private name that
// starts with ".read-".
HRESULT KROPLMxVVSLockBytes::_nameReadCopy(KROUnicodeString& path) {
  _dropReadCopy();  // an earlier download of this object, closed since
  KROUnicodeString dir, name;
  HRESULT hr = KROSplitPath(path, dir, name);
  if (FAILED(hr)) return hr;
  const std::string native = KRONativePath(dir);
  KROTempSweep::SweepOnce(native, kReadCopyPrefix);
  const std::string copy = KROTempName::Make(kReadCopyPrefix);
  // Registered before the download creates the file, so there is no moment at which the copy
  // exists unregistered. The native form must match what KRONativePath gives for _ReadCopy, since
  // the entry is removed under that name.
  KROTempRegistry::Add(native + "/" + copy);
  path = dir + "\\" + KROUnicodeString(copy);
  _ReadCopy = path;
  return S_OK;
}

// Does nothing without a downloaded copy, so from the second write on it costs one check.
// Otherwise the copy moves to the path named after the URL and _TmpFileUrl follows it, which makes
// it the file that _upload sends.
HRESULT KROPLMxVVSLockBytes::_keepReadCopy() {
  if (_ReadCopy.IsEmpty()) return S_OK;
  KROUnicodeString path;
  HRESULT hr = _getTmpFilePath(path);
  if (SUCCEEDED(hr)) hr = _TmpFile.Take(_ReadCopy, path);
  if (SUCCEEDED(hr)) hr = KROVVSUrlUtils::FromNativeFilePathToUrl(path, _TmpFileUrl);
  if (FAILED(hr)) return hr;
  // The file now holds bytes to be uploaded, so it leaves the registry of temporary files, and
  // clearing _ReadCopy keeps _dropReadCopy from deleting it.
  KROTempRegistry::Remove(KRONativePath(_ReadCopy));
  _ReadCopy = KROUnicodeString();
  return S_OK;
}

// May be called repeatedly: the name is cleared at the end, so a second call returns at once. The
// result of unlink is not examined, so a copy that was never created, as after a failed download,
// does no harm.
void KROPLMxVVSLockBytes::_dropReadCopy() {
  if (_ReadCopy.IsEmpty()) return;
  const std::string native = KRONativePath(_ReadCopy);
  ::unlink(native.c_str());
  KROTempRegistry::Remove(native);
  _ReadCopy = KROUnicodeString();
}
