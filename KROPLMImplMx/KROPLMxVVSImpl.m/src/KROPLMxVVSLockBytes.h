// KROPLMxVVSLockBytes: the lock bytes the component hands out for one vault URL.
//
// It keeps no bytes itself: every byte lives in a temporary file,
//   <"KROTemp">\zubilb2\<marshalled name of the URL>
// reached through a file lock bytes (KROCreateFileILockBytes2) that it forwards to.
// Reading downloads the server stream into that file first (a massive copy of request
// kind 1); writing starts from an empty file and Close, after a successful WriteAt,
// uploads it to the URL with a massive send on the lock bytes' transaction. Inside a
// transaction begun through the component that send only records the pair in the
// transaction keeper, and EndTransaction uploads it later.
//
// Open modes (mode & 0xF): 0 read (downloads now), 1 write (empty file now), 2
// read-write (delayed: the first ReadAt downloads, or the first WriteAt starts empty).
// The whole mode, and a delayed Open's arguments 2 to 4, go to the file lock bytes
// (over kept bytes without KRO_STGM_CREATE, which would drop them at once).
//
// Failures are reported through the result, with the lines of the failure cases on
// standard output. Beyond the plain pass-through, these choices keep data sound:
//  - a download that fails is reported as a failure (the file lock bytes is not made),
//    so that a temporary file left by an earlier use of the URL is never served as the
//    stream;
//  - a write session (Open in write mode, or the first WriteAt of a delayed read-write
//    open) starts from an empty file, whatever an earlier use of the URL left;
//  - the bytes of this object's own failed upload are kept: an Open + Close that writes
//    nothing uploads them again (in write mode the session's first WriteAt empties the
//    file instead), and a read serves them rather than downloading.
// The temporary file is never deleted here: a failing upload at Close leaves the
// written bytes in it, says so on standard output and returns the send's code.
//
// A download is not written data, so it does not stay behind: it goes to a copy of this
// object's own, <"KROTemp">\zubilb2\.read-<owner tag> (KROTempName), registered as a
// temporary of the process (KROTempRegistry) and deleted at Close and at the last
// Release; the first download of a process into a folder sweeps the copies that dead
// processes left there (KROTempSweep). The first write into a downloaded copy makes it
// the URL's temporary file above (renamed), so written bytes are kept as always.
//
// The URL's temporary file is made new in the user's own folder and held locked while
// in use (KROPLMxVVSLockBytesTmpFile): from the write session's start (or the write that
// keeps a downloaded copy) to a Close that leaves nothing to send, or to the last
// Release. A second lock bytes of the same URL that starts writing meanwhile, in this
// process or another, fails with STG_E_LOCKVIOLATION instead of replacing bytes the
// first one still sends.
//
// Reference counted (KROCountedObject: count 1 at creation; the last Release destroys and
// releases the file lock bytes without Close, uploading nothing). One thread at a time
// (the count alone is atomic).
// No exception leaves an operation (E_OUTOFMEMORY when memory runs out).
#pragma once

#include <cstdint>

#include "KROCountedObject.h"
#include "KROILockBytes2.h"
#include "KROPLMxVVSLockBytesTmpFile.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSTransaction.h"
#include "KROVVSUrl.h"

class KROPLMxVVSLockBytes final : public KROCountedObject<KROILockBytes2> {
 public:
  // The strings and the URL are copied; the transaction (may be null) is not owned and
  // must outlive the object's Close.
  KROPLMxVVSLockBytes(const KROUnicodeString& iConnectionString1,
                      const KROUnicodeString& iConnectionString2, KROVVSTransaction* iTransaction,
                      const KROVVSUrl& iVVSUrl);

  // IID_KROILockBytes2 and IID_KROILockBytes: this object, one reference added.
  // Anything else: null and E_NOINTERFACE. E_INVALIDARG for a null out.
  HRESULT QueryInterface(const IID& iid, void** out) override;

  // Without a file lock bytes yet: ReadAt downloads first (read or read-write mode;
  // E_FAIL in write mode), WriteAt starts the empty file (read-write mode only, E_FAIL
  // otherwise); then both forward to the file lock bytes.
  HRESULT ReadAt(std::uint64_t offset, void* buffer, ULONG count, ULONG* read) override;
  HRESULT WriteAt(std::uint64_t offset, const void* buffer, ULONG count, ULONG* written) override;
  // Forwarded; STG_E_INVALIDHANDLE without a file lock bytes.
  HRESULT Flush() override;
  HRESULT SetSize(std::uint64_t size) override;
  HRESULT Stat(KROSTATSTG* stat, std::uint32_t flag) override;
  // STG_E_UNIMPLEMENTEDFUNCTION.
  HRESULT LockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type) override;
  HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type) override;
  // STG_E_INVALIDHANDLE while a file lock bytes exists; E_INVALIDARG for an access other
  // than 0, 1, 2; otherwise as described above.
  HRESULT Open(std::uint32_t mode, std::uint32_t arg2, std::int64_t arg3,
               std::int64_t* arg4) override;
  // Closes and releases the file lock bytes, then uploads when something was written.
  // STG_E_INVALIDHANDLE without a file lock bytes; the file lock bytes' failure (nothing
  // released); the send's result.
  HRESULT Close(int flag) override;
  // S_OK, nothing done.
  HRESULT Refresh() override;

 private:
  ~KROPLMxVVSLockBytes() override;

  // <KROTemp>\zubilb2\<name> into path (replaced); creates and checks the directory.
  HRESULT _getTmpFilePath(KROUnicodeString& path);
  // A file lock bytes on a new empty temporary file, and its URL.
  HRESULT _SetTmpFileILB2();
  // A file lock bytes on the kept bytes of a failed upload, and its URL.
  HRESULT _reopenKeptFile();
  // The kept bytes when there are any, else a download.
  HRESULT _downloadOrReopenKept();
  HRESULT _makeFileILB2(const KROUnicodeString& path);
  // Downloads the stream into the temporary file and makes the file lock bytes on it.
  HRESULT _downloadToTmpFile();
  // Replaces path (the URL's temporary file) by a new read copy's path next to it.
  HRESULT _nameReadCopy(KROUnicodeString& path);
  // Before a write into a read copy: the copy becomes the URL's temporary file.
  HRESULT _keepReadCopy();
  // Deletes the read copy, if any (its file lock bytes must be released or closed).
  void _dropReadCopy();
  // Sends the temporary file to the vault URL.
  HRESULT _upload();
  HRESULT _open(std::uint32_t mode, std::uint32_t arg2, std::int64_t arg3, std::int64_t* arg4);
  HRESULT _readAt(std::uint64_t offset, void* buffer, ULONG count, ULONG* read);
  HRESULT _writeAt(std::uint64_t offset, const void* buffer, ULONG count, ULONG* written);
  HRESULT _close(int flag);

  KROUnicodeString _ConnectionString1;
  KROUnicodeString _ConnectionString2;
  KROVVSTransaction* _Transaction;
  KROVVSUrl _VVSUrl;
  KROILockBytes2* _FileILB2 = nullptr;
  std::uint32_t _OpenMode = 0;
  // Bytes in the temporary file that the store does not have yet.
  bool _Written = false;
  // Open in write mode over kept bytes: the first WriteAt empties the file.
  bool _EmptyOnFirstWrite = false;
  KROPLMxVVSLockBytesTmpFile _TmpFile;
  KROVVSUrl _TmpFileUrl;
  KROUnicodeString _ReadCopy;  // the path of this object's downloaded copy, while it has one
  std::uint32_t _SavedArg2 = 0;
  std::int64_t _SavedArg3 = 0;
  std::int64_t _SavedArg4 = 0;
  std::int64_t* _SavedArg4Ptr = nullptr;
};
