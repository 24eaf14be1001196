#include "KROZUBLargeFileCheckinSession.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "KROFile.h"
#include "KROFileCopy.h"
#include "KROResultText.h"
#include "KROThreadError.h"
#include "KROTrace.h"
#include "KROZUBClientErrors.h"
#include "KROZUBLargeFileNames.h"
#include "KROZUBStoreConnections.h"

namespace {

KROUnicodeString Quoted(const KROUnicodeString& name) { return "'" + name + "'"; }

// Which move staged each file: copies cost time and space, clones do not.
const KROTrace kTrace("ZUBClient");

}  // namespace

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
    for (int k = 1; k <= files.Size(); ++k) {
      KROUnicodeString error;
      if (const HRESULT hr = CheckinFile(k, files[k], error); FAILED(hr)) Fail(hr, error);
    }
  }
  _receipt.AppendTo(receipt);
  return _result;
}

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
  if (!KROZUBLargeFileNames::IsContainedRelativePath(file->_fileName.view())) {
    error = "large file " + Quoted(name) + " refused: its file name " + Quoted(file->_fileName) +
            " is not a path inside the target directory";
    return E_INVALIDARG;
  }
  if (!KROZUBLargeFileNames::IsSingleComponent(name.view())) {
    error = "large file " + std::to_string(position) + " refused: its logical name " +
            Quoted(name) + " is not a plain file name";
    return E_INVALIDARG;
  }
  KROUnicodeString source;
  KROMakePath(_targetDirectory, file->_fileName, source);
  KROFileCopy::Move used = KROFileCopy::Move::Clone;
  std::uint64_t size = 0;
  std::string stageError;
  if (const HRESULT hr = KROFileCopy::Copy(KRONativePath(source), _folder.Path() + "/" + name.str(),
                                           {}, used, size, stageError);
      FAILED(hr)) {
    error = "large file " + Quoted(name) + " cannot be staged: " + stageError;
    return hr;
  }
  kTrace.TraPrint("CheckinLargeFile: %s staged by %s, %I64u bytes\n", name.ConvertToChar(),
                  KROFileCopy::NameOf(used), size);
  if (const HRESULT hr = _store->AdoptFile(name, _folder.Relative() + "/" + name.str(), size);
      FAILED(hr)) {
    error = KROThreadError::TextFor(hr, "the store refused large file " + Quoted(name));
    return hr;
  }
  std::vector<KROZUBStatEntry> stored;
  HRESULT hr = _store->Stat({name}, stored);
  if (SUCCEEDED(hr)) hr = stored.size() == 1 ? stored.front().result : E_FAIL;
  if (FAILED(hr)) {
    error = KRODescribeFailure("the store lost large file " + Quoted(name) + " just taken in", hr);
    return hr;
  }
  _receipt.Add(name, stored.front().info.size, stored.front().info.md5);
  return S_OK;
}

void KROZUBLargeFileCheckinSession::Fail(HRESULT hr, const KROUnicodeString& text) {
  if (SUCCEEDED(_result)) _result = hr;
  KROZUBClientErrors::setLastErrorMsg(_connection, text);
}
