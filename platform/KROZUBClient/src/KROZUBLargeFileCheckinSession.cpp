/*
 * Takes a list of files into a store one after another and writes a receipt from what the store
 * then reports. Run calls Prepare once, and it must succeed before any file is handled, because it
 * opens the store and creates the request folder. CheckinFile either stages a copy for the store
 * to adopt or streams the file with SendFile; the first adoption that is not supported switches
 * the rest of the run to streaming. Both ways end in a Stat, whose answer feeds the receipt.
 */
#include "KROZUBLargeFileCheckinSession.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "KROErrnoResult.h"
#include "KROFile.h"
#include "KROFileCopy.h"
#include "KROFileDescriptor.h"
#include "KROMD5Builder.h"
#include "KROResultText.h"
#include "KROThreadError.h"
#include "KROTrace.h"
#include "KROZUBClientErrors.h"
#include "KROZUBLargeFileNames.h"
#include "KROZUBStoreConnections.h"

namespace {

KROUnicodeString Quoted(const KROUnicodeString& name) { return "'" + name + "'"; }

// A sent file moves in chunks this large, whatever its size.
constexpr std::size_t kSendChunk = 1u << 20;

// Which move staged each file: copies cost time and space, clones do not.
const KROTrace kTrace("ZUBClient");

}  // namespace

// The receipt reads the URL from _access because the parameter has been moved from by then.
// Members are initialised in the order of their declaration, so _access must stay declared before
// _receipt.
KROZUBLargeFileCheckinSession::KROZUBLargeFileCheckinSession(
    KROZUBStoreAccess access, const KROUnicodeString& connection,
    const KROUnicodeString& targetDirectory, const KROZUBLFStagingInfo& staging, const char* marker)
    : _access(std::move(access)),
      _connection(connection),
      _targetDirectory(targetDirectory),
      _staging(staging),
      _marker(marker),
      _receipt(_access.actionUrl, "files") {}

HRESULT KROZUBLargeFileCheckinSession::Run(const KROListPtrKROZUBLFFileInfo& files,
                                           KROUnicodeString& receipt) {
  if (SUCCEEDED(Prepare())) {
    // The list counts from 1, so k is also the position quoted in messages.
    for (int k = 1; k <= files.Size(); ++k) {
      KROUnicodeString error;
      if (const HRESULT hr = CheckinFile(k, files[k], error); FAILED(hr)) Fail(hr, error);
    }
  }
  // Runs after failures too; the receipt then holds just the files that got as far as Add.
  _receipt.AppendTo(receipt);
  return _result;
}

// Goes from cheap to costly: the arguments are judged before the store is contacted, and the
// folder is created only once the store is open.
HRESULT KROZUBLargeFileCheckinSession::Prepare() {
  if (_targetDirectory.IsEmpty()) {
    Fail(E_INVALIDARG, "large-file check-in without a target directory");
    return _result;
  }
  if (_staging._clientRoot.IsEmpty() || _staging._serverRoot.IsEmpty()) {
    Fail(E_INVALIDARG, "large-file check-in without a client or server staging root");
    return _result;
  }
  // The store takes files in from its own view of the staging root only.
  _access.serverStagingRoot = KRONativePath(_staging._serverRoot);
  if (const HRESULT hr = KROZUBStoreConnections::Open(_access, _store); FAILED(hr)) {
    Fail(hr, KROThreadError::TextFor(hr, "no store is reachable at " + _access.actionUrl));
    return hr;
  }
  std::string error;
  if (const HRESULT hr = _folder.Create(KRONativePath(_staging._clientRoot), _marker, error);
      FAILED(hr)) {
    Fail(hr, "large-file check-in cannot stage: " + error);
    return hr;
  }
  return S_OK;
}

HRESULT KROZUBLargeFileCheckinSession::CheckinFile(int position, const KROZUBLFFileInfo* file,
                                                   KROUnicodeString& error) {
  if (file == nullptr) {
    error = "large file " + std::to_string(position) + " has no description";
    return E_INVALIDARG;
  }
  const KROUnicodeString& name = file->_logicalFileName;
  // The file name may lead through subfolders but is joined to the target directory below, so it
  // must not lead out of it.
  if (!KROZUBLargeFileNames::IsContainedRelativePath(file->_fileName.view())) {
    error = "large file " + Quoted(name) + " refused: its file name " + Quoted(file->_fileName) +
            " is not a path inside the target directory";
    return E_INVALIDARG;
  }
  // The logical name becomes both the stream name and one entry of the request folder; a separator
  // in it would put the staged copy somewhere else.
  if (!KROZUBLargeFileNames::IsSingleComponent(name.view())) {
    error = "large file " + std::to_string(position) + " refused: its logical name " +
            Quoted(name) + " is not a plain file name";
    return E_INVALIDARG;
  }
  KROUnicodeString source;
  KROMakePath(_targetDirectory, file->_fileName, source);
  if (_sendFiles) {
    if (const HRESULT hr = SendFile(name, KRONativePath(source), error); FAILED(hr)) return hr;
  } else {
    KROFileCopy::Move used = KROFileCopy::Move::Clone;
    // Filled by the copy and passed to AdoptFile, so the store is told the size of the staged
    // copy, not of a working file that may change meanwhile.
    std::uint64_t size = 0;
    std::string stageError;
    const std::string staged = _folder.Path() + "/" + name.str();
    if (const HRESULT hr =
            KROFileCopy::Copy(KRONativePath(source), staged, {}, used, size, stageError);
        FAILED(hr)) {
      error = "large file " + Quoted(name) + " cannot be staged: " + stageError;
      return hr;
    }
    kTrace.TraPrint("CheckinLargeFile: %s staged by %s, %I64u bytes\n", name.ConvertToChar(),
                    KROFileCopy::NameOf(used), size);
    // With a relative folder "m/u" and the name "a.prt" the store gets "m/u/a.prt", which it
    // resolves under its own staging root.
    const HRESULT hr = _store->AdoptFile(name, _folder.Relative() + "/" + name.str(), size);
    if (hr == KRO_E_ZUB_NOT_SUPPORTED) {
      kTrace.TraPrint("CheckinLargeFile: the store takes no staged files (%s); files are sent\n",
                      KROThreadError::Text().ConvertToChar());
      _sendFiles = true;
      // The copy already staged is sent here. Of three files for such a store, the first is copied
      // and then sent, while the second and third take the branch above and are sent from the
      // working root.
      if (const HRESULT sent = SendFile(name, staged, error); FAILED(sent)) return sent;
    } else if (FAILED(hr)) {
      error = KROThreadError::TextFor(hr, "the store refused large file " + Quoted(name));
      return hr;
    }
  }
  std::vector<KROZUBStatEntry> stored;
  HRESULT hr = _store->Stat({name}, stored);
  // One name was asked for, so any other number of entries is a failure, and front() is read only
  // when there is an entry.
  if (SUCCEEDED(hr)) hr = stored.size() == 1 ? stored.front().result : E_FAIL;
  if (FAILED(hr)) {
    error = KRODescribeFailure("the store lost large file " + Quoted(name) + " just taken in", hr);
    return hr;
  }
  _receipt.Add(name, stored.front().info.size, stored.front().info.md5);
  return S_OK;
}

HRESULT KROZUBLargeFileCheckinSession::SendFile(const KROUnicodeString& name,
                                                const std::string& path, KROUnicodeString& error) {
  KROFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  HRESULT hr = S_OK;
  if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0) {
    hr = KROResultFromErrno(errno);
  } else if (!S_ISREG(status.st_mode)) {
    // Folders, pipes and devices are refused, since the size promised to the store must be a
    // file's length.
    hr = E_INVALIDARG;
  }
  if (FAILED(hr)) {
    error = KRODescribeFailure("large file " + Quoted(name) + " cannot be read from " + path, hr);
    return hr;
  }
  // The length is fixed here and announced in BeginPut; the read loop and the check after it hold
  // the file to it.
  const auto size = static_cast<std::uint64_t>(status.st_size);
  std::unique_ptr<KROZUBStreamWriter> writer;
  hr = _store->BeginPut({name, size, std::nullopt, {}}, writer);
  // Success without a writer is turned into E_FAIL, so the writer is never null below.
  if (FAILED(hr) || !writer) {
    if (SUCCEEDED(hr)) hr = E_FAIL;
    error = KROThreadError::TextFor(hr, "the store refused large file " + Quoted(name));
    return hr;
  }
  std::vector<unsigned char> buffer(kSendChunk);
  KROMD5Builder md5;
  std::uint64_t sent = 0;
  for (;;) {
    std::size_t got = 0;
    if (hr = file.Read(buffer.data(), buffer.size(), &got); FAILED(hr)) {
      error = KRODescribeFailure("reading large file " + Quoted(name) + " from " + path +
                                     " failed at byte " + std::to_string(sent),
                                 hr);
      return hr;
    }
    if (got == 0) break;
    // sent never exceeds size, so the subtraction cannot wrap. With full reads, 2,500,000 bytes
    // arrive as 1,048,576, 1,048,576 and 402,848; had the file grown by 10 bytes, the third read
    // would give 402,858 and be refused before it is written.
    if (got > size - sent) {
      error = "large file " + Quoted(name) + " grew while it was sent";
      return KRO_E_ZUB_SIZE_MISMATCH;
    }
    if (hr = md5.Update(buffer.data(), got); SUCCEEDED(hr)) hr = writer->Write(buffer.data(), got);
    if (FAILED(hr)) {
      error = KROThreadError::TextFor(
          hr, "sending large file " + Quoted(name) + " failed at byte " + std::to_string(sent));
      return hr;
    }
    // Counted only after a successful write, so an error message names the offset at which the
    // failed chunk began.
    sent += got;
  }
  // The file ended before its announced length; returning here means Commit is not called.
  if (sent != size) {
    error = "large file " + Quoted(name) + " shrank while it was sent";
    return KRO_E_ZUB_SIZE_MISMATCH;
  }
  KROZUBStreamInfo info{size, KROMD5::DEFAULT_KROMD5};
  // What Commit reports is not used further: CheckinFile asks by Stat, so that adopted and sent
  // files enter the receipt the same way.
  KROZUBStreamInfo stored;
  if (hr = md5.Finish(info.md5); SUCCEEDED(hr)) hr = writer->Commit(info, stored);
  if (FAILED(hr)) {
    error = KROThreadError::TextFor(hr, "the store did not keep large file " + Quoted(name));
    return hr;
  }
  return S_OK;
}

void KROZUBLargeFileCheckinSession::Fail(HRESULT hr, const KROUnicodeString& text) {
  // The first failing code is kept while every failure's text goes to the connection, so the code
  // and the latest text may belong to different files.
  if (SUCCEEDED(_result)) _result = hr;
  KROZUBClientErrors::setLastErrorMsg(_connection, text);
}
