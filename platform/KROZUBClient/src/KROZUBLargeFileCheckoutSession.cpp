/*
 * Delivers stored files into a target directory by way of a request folder that both the store's
 * side and the client's side can see. Run judges all names first, then Prepare opens the store and
 * creates the folder, and CheckoutFile handles the accepted files in turn. Stage writes a file
 * through the server's path to the folder, copying the store's local file or streaming from the
 * reader; Place picks it up through the client's path, so both roots must lead to the same
 * directory. One file's failure does not stop the next.
 */
#include "KROZUBLargeFileCheckoutSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "KROErrnoResult.h"
#include "KROFile.h"
#include "KROFileCopy.h"
#include "KROFileSystem.h"
#include "KROOmxSR.h"
#include "KROResultText.h"
#include "KROThreadError.h"
#include "KROTrace.h"
#include "KROZUBClientErrors.h"
#include "KROZUBLargeFileNames.h"
#include "KROZUBMonitorEnd.h"
#include "KROZUBStoreConnections.h"
#include "KROZUBStreamCopy.h"

namespace {

constexpr std::size_t kChunkSize = 1024 * 1024;

KROUnicodeString Quoted(const KROUnicodeString& name) { return "'" + name + "'"; }

// Which move placed each file: copies cost time and space, links and renames do not.
const KROTrace kTrace("ZUBClient");

}  // namespace

KROZUBLargeFileCheckoutSession::KROZUBLargeFileCheckoutSession(
    KROZUBStoreAccess access, const KROUnicodeString& connection,
    const KROUnicodeString& targetDirectory, const KROZUBLFStagingInfo& staging, const char* marker,
    KROIZUBClientMonitor* monitor)
    : _access(std::move(access)),
      _connection(connection),
      _targetDirectory(targetDirectory),
      _staging(staging),
      _marker(marker),
      _monitor(monitor) {}

HRESULT KROZUBLargeFileCheckoutSession::Run(const KROListPtrKROZUBLFFileInfo& files) {
  // The total counts every listed file, also those whose names are refused below.
  if (_monitor) _monitor->Start(0, files.Size());
  // Declared after Start and held until the scope ends, so its destructor runs on every way out,
  // the early returns included.
  KROZUBMonitorEnd end(_monitor);
  if (_targetDirectory.IsEmpty()) {
    Fail(E_INVALIDARG, "large-file checkout without a target directory");
    return _result;
  }
  if (_staging._clientRoot.IsEmpty() || _staging._serverRoot.IsEmpty()) {
    Fail(E_INVALIDARG, "large-file checkout without a client or server staging root");
    return _result;
  }
  // Every name is judged before any file is touched.
  std::vector<const KROZUBLFFileInfo*> accepted;
  for (int k = 1; k <= files.Size(); ++k) {
    KROUnicodeString error;
    if (const HRESULT hr = Check(k, files[k], error); FAILED(hr)) {
      Fail(hr, error);
      // A null entry has no name to report, so the monitor hears nothing of it, though Fail has
      // recorded it.
      if (files[k] != nullptr) Report(files[k]->_logicalFileName, error);
    } else {
      accepted.push_back(files[k]);
    }
  }
  // With nothing accepted, the store is not opened and no folder is made. When Prepare fails it
  // has already called Fail, so _result holds its code or that of a name refused earlier.
  if (accepted.empty() || FAILED(Prepare())) return _result;
  for (const KROZUBLFFileInfo* file : accepted) {
    KROUnicodeString error;
    if (const HRESULT hr = CheckoutFile(*file, error); FAILED(hr)) {
      Fail(hr, error);
      Report(file->_logicalFileName, error);
    }
  }
  return _result;
}

HRESULT KROZUBLargeFileCheckoutSession::Check(int position, const KROZUBLFFileInfo* file,
                                              KROUnicodeString& error) const {
  if (file == nullptr) {
    error = "large file " + std::to_string(position) + " has no description";
    return E_INVALIDARG;
  }
  // The file name is joined to the target directory and may pass through subfolders, which Place
  // creates when they are missing.
  if (!KROZUBLargeFileNames::IsContainedRelativePath(file->_fileName.view())) {
    error = "large file " + Quoted(file->_logicalFileName) + " refused: its file name " +
            Quoted(file->_fileName) + " is not a path inside the target directory";
    return E_INVALIDARG;
  }
  // The logical name is both the stream to ask for and one entry of the request folder, so it must
  // not contain a path.
  if (!KROZUBLargeFileNames::IsSingleComponent(file->_logicalFileName.view())) {
    error = "large file " + std::to_string(position) + " refused: its logical name " +
            Quoted(file->_logicalFileName) + " is not a plain file name";
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT KROZUBLargeFileCheckoutSession::Prepare() {
  // The store comes first, so an unreachable one ends the run before a folder is created.
  if (const HRESULT hr = KROZUBStoreConnections::Open(_access, _store); FAILED(hr)) {
    Fail(hr, KROThreadError::TextFor(hr, "no store is reachable at " + _access.actionUrl));
    return hr;
  }
  std::string error;
  if (const HRESULT hr = _folder.Create(KRONativePath(_staging._clientRoot), _marker, error);
      FAILED(hr)) {
    Fail(hr, "large-file checkout cannot stage: " + error);
    return hr;
  }
  // Allocated once and reused for each file that has to be streamed.
  _buffer.resize(kChunkSize);
  return S_OK;
}

HRESULT KROZUBLargeFileCheckoutSession::CheckoutFile(const KROZUBLFFileInfo& file,
                                                     KROUnicodeString& error) {
  const KROUnicodeString& name = file._logicalFileName;
  std::uint64_t size = 0;
  if (const HRESULT hr = Stage(name, size, error); FAILED(hr)) return hr;
  // The size is known only after Stage, so a file that fails there is reported by Run without a
  // StartFile or an EndFile.
  if (_monitor) _monitor->StartFile(name, size);
  const std::string staged = _folder.Path() + "/" + name.str();
  KROUnicodeString target;
  KROMakePath(_targetDirectory, file._fileName, target);
  // After a rename the unlink below finds nothing, and its result is ignored; after a copy or a
  // failure it frees the space before the next file is staged.
  const HRESULT hr = Place(staged, KRONativePath(target), size, error);
  ::unlink(staged.c_str());  // whatever happened, the staged name has served
  if (_monitor) {
    // The size is capped at what 32 bits can hold: 5,000,000,000 bytes are reported as
    // 4,294,967,295. EndFile follows whether or not the file was placed.
    if (SUCCEEDED(hr))
      _monitor->UpdateStatus(static_cast<std::uint32_t>(
          std::min<std::uint64_t>(size, std::numeric_limits<std::uint32_t>::max())));
    _monitor->EndFile();
  }
  return hr;
}

std::string KROZUBLargeFileCheckoutSession::ServerFolder() const {
  // The store's server sees the request folder under its own root.
  std::string folder = KRONativePath(_staging._serverRoot);
  // Avoids a doubled or missing separator: "/srv/stage" and "/srv/stage/" both give
  // "/srv/stage/m/u" when the relative folder is "m/u".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + _folder.Relative();
}

HRESULT KROZUBLargeFileCheckoutSession::Stage(const KROUnicodeString& name, std::uint64_t& size,
                                              KROUnicodeString& error) {
  std::unique_ptr<KROZUBStreamReader> reader;
  // Get is needed even when the local file is copied afterwards: the ticket is checked there, and
  // the reader's Info gives the size and MD5 the copy must match. Success without a reader is
  // turned into E_FAIL.
  if (HRESULT hr = _store->Get(name, nullptr, reader); FAILED(hr) || !reader) {
    if (SUCCEEDED(hr)) hr = E_FAIL;
    error = KROThreadError::TextFor(hr, "the store cannot give large file " + Quoted(name));
    return hr;
  }
  size = reader->Info().size;
  const std::string folder = ServerFolder();
  KROUnicodeString localPath;
  // Only this one code means that the connection has no local file to offer and the reader must be
  // used; any other failure ends the file.
  if (const HRESULT hr = _store->LocalPath(name, localPath); hr == KRO_E_ZUB_NOT_SUPPORTED) {
    return StageFromReader(*reader, name, folder, error);
  } else if (FAILED(hr)) {
    error = KROThreadError::TextFor(hr, "the store cannot place large file " + Quoted(name));
    return hr;
  }
  const std::string& local = localPath.str();

  // A copy of the store's own file, never a second name of it: the delivered file must
  // not share the stored stream's inode. Checked against the store's record.
  KROFileCopy::Move used = KROFileCopy::Move::Clone;
  std::uint64_t staged = 0;
  std::string why;
  if (const HRESULT hr = KROFileCopy::Copy(local, folder + "/" + name.str(),
                                           {size, reader->Info().md5}, used, staged, why);
      FAILED(hr)) {
    error = "large file " + Quoted(name) + " cannot be staged: " + why;
    return hr;
  }
  kTrace.TraPrint("CheckoutLargeFile: %s staged by %s, %I64u bytes\n", name.ConvertToChar(),
                  KROFileCopy::NameOf(used), size);
  return S_OK;
}

HRESULT KROZUBLargeFileCheckoutSession::StageFromReader(KROZUBStreamReader& reader,
                                                        const KROUnicodeString& name,
                                                        const std::string& folder,
                                                        KROUnicodeString& error) {
  // The stream is written under a second name and renamed once complete. Both names lie in one
  // folder, so the rename stays within a file system and the final name appears in one step.
  const std::string temp = folder + "/" + name.str() + ".partial";
  const std::string final = folder + "/" + name.str();
  KROOmxSR<KROILockBytes2> file;
  HRESULT hr = KROCreateFileILockBytes2(KROUnicodeString(temp), file.Put(), 0);
  if (SUCCEEDED(hr)) hr = file->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr);
  if (FAILED(hr)) {
    error = KRODescribeFailure("large file " + Quoted(name) + " cannot be staged in " + folder, hr);
    return hr;
  }
  KROZUBStreamCheck check(name, reader.Info(), false);
  std::string why;
  hr = KROZUBStreamCopy::Copy(reader, *file, check, _buffer, {}, why);
  if (SUCCEEDED(hr)) hr = file->Flush();
  // Close is called after a failed copy or flush too, but its own error counts only when nothing
  // failed before it, so the first cause is the one reported.
  if (const HRESULT closed = file->Close(0); FAILED(closed) && SUCCEEDED(hr)) hr = closed;
  // Reached with success only when copy, flush and close all worked, so an incomplete file never
  // gets the final name.
  if (SUCCEEDED(hr) && ::rename(temp.c_str(), final.c_str()) != 0) hr = KROResultFromErrno(errno);
  if (FAILED(hr)) {
    ::unlink(temp.c_str());
    const KROUnicodeString what = "large file " + Quoted(name) + " cannot be staged";
    // The copy's own words are preferred; a flush, close or rename gives none, and then the code
    // is described instead.
    error = why.empty() ? KROUnicodeString(KRODescribeFailure(what, hr)) : what + ": " + why;
    return hr;
  }
  kTrace.TraPrint("CheckoutLargeFile: %s staged by streamed copy\n", name.ConvertToChar());
  return S_OK;
}

HRESULT KROZUBLargeFileCheckoutSession::Place(const std::string& staged, const std::string& target,
                                              std::uint64_t size, KROUnicodeString& error) {
  struct stat status {};
  // lstat does not follow links, so a symbolic link under the staged name is refused like a
  // missing file. If the two staging roots do not lead to the same directory, this is where it
  // shows.
  if (::lstat(staged.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    error = "the staged large file " + staged + " is not there";
    return STG_E_FILENOTFOUND;
  }
  // Compared before the target is touched, so a wrong size leaves an existing file there as it
  // was.
  if (static_cast<std::uint64_t>(status.st_size) != size) {
    error = "the staged large file " + staged + " has " + std::to_string(status.st_size) +
            " bytes, the store recorded " + std::to_string(size);
    return KRO_E_ZUB_SIZE_MISMATCH;
  }
  const std::size_t slash = target.rfind('/');
  // For "/w/sub/a.prt" the folder "/w/sub" is created. A slash at position 0 means the root
  // directory, and no slash the current one; neither needs creating.
  if (slash != std::string::npos && slash > 0) {
    if (const HRESULT hr = KROFileSystem::CreateDirectories(target.substr(0, slash)); FAILED(hr)) {
      error = KRODescribeFailure("cannot create the folder of " + target, hr);
      return hr;
    }
  }
  // The staged file is a private copy: moved when it can be, else copied again.
  if (::rename(staged.c_str(), target.c_str()) == 0) {
    // If the target already existed, the rename has replaced it in one step.
    kTrace.TraPrint("CheckoutLargeFile: %s placed by rename\n", target.c_str());
    return S_OK;
  }
  // EXDEV says that the two paths lie on different file systems, which a copy can overcome; other
  // errors end the file here.
  if (errno != EXDEV) {
    // Saved at once, because building the message may change errno.
    const int e = errno;
    error = "cannot move " + staged + " to " + target + ": " + std::strerror(e);
    return KROResultFromErrno(e);
  }
  // Place is given the size but no MD5, so the expectation below carries the default MD5 value;
  // the recorded one was already used while staging.
  KROFileCopy::Move used = KROFileCopy::Move::Clone;
  std::uint64_t copied = 0;
  std::string why;
  if (const HRESULT hr =
          KROFileCopy::Copy(staged, target, {size, KROMD5::DEFAULT_KROMD5}, used, copied, why);
      FAILED(hr)) {
    error = "cannot place large file " + target + ": " + why;
    return hr;
  }
  kTrace.TraPrint("CheckoutLargeFile: %s placed by %s\n", target.c_str(),
                  KROFileCopy::NameOf(used));
  return S_OK;
}

void KROZUBLargeFileCheckoutSession::Report(const KROUnicodeString& name,
                                            const KROUnicodeString& text) {
  if (!_monitor) return;
  // PushError gets local copies, so the caller's strings stay unchanged whatever it does with
  // them.
  KROUnicodeString file = name;
  KROUnicodeString error = text;
  _monitor->PushError(file, error);
}

void KROZUBLargeFileCheckoutSession::Fail(HRESULT hr, const KROUnicodeString& text) {
  // The first failure's code stays, and refused names come before transfers: if file 5 is refused
  // and file 2 later fails to copy, Run returns the code of file 5. The text is handed on for
  // every failure.
  if (SUCCEEDED(_result)) _result = hr;
  KROZUBClientErrors::setLastErrorMsg(_connection, text);
}
