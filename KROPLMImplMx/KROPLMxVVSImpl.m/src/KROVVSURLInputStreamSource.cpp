#include "KROVVSURLInputStreamSource.h"

#include <mutex>
#include <string>

#include "KROEnv.h"
#include "KROExceptionResult.h"
#include "KROFile.h"
#include "KROOmxLog.h"
#include "KROPLMxTracing.h"
#include "KROPLMxVVSUtility.h"
#include "KROVVSURLConnection.h"
#include "KROVVSUrlAndStreamManager.h"
#include "KROVVSUtils.h"

namespace {

// Lock-bytes open mode for measuring: read access, share-deny none, plus the flag that
// the lock bytes behind a vault URL expects from its callers.
constexpr std::uint32_t kMeasureOpenMode = 0x80000040u;
// Stat without the storage name.
constexpr std::uint32_t kStatNoName = 1;
// Bit of the provider's tracing flags that asks for every URL opened for a check-in.
constexpr unsigned int kTraceOpenedUrls = 0x8;

constexpr const char* kOverrideShareDeny = "KROVVSURL_KEEP_INPUT_SHARE_DENY";

// One error record: the text, followed by the URL's text or a number when given. Never
// throws, so a failure path cannot lose the clean-up that follows the record.
void LogSourceError(int line, const char* identifier, const char* text) noexcept {
  KROOmx::LogError(1, __FILE__, line, identifier, text);
}
void LogSourceError(int line, const char* identifier, const char* text,
                    const KROVVSUrl& url) noexcept {
  try {
    const std::string record = text + url.ToUnicodeString().str();
    LogSourceError(line, identifier, record.c_str());
  } catch (const std::bad_alloc&) {
    LogSourceError(line, identifier, text);
  }
}
void LogSourceError(int line, const char* identifier, const char* text, long long number) noexcept {
  try {
    const std::string record = text + std::to_string(number);
    LogSourceError(line, identifier, record.c_str());
  } catch (const std::bad_alloc&) {
    LogSourceError(line, identifier, text);
  }
}

void TraceOpenedUrl(const KROVVSUrl& url) noexcept {
  try {
    KROPLMxTracing::TraceOption.TraPrint("OpenConnection for : %s \n",
                                         url.ToUnicodeString().ConvertToChar());
  } catch (const std::bad_alloc&) {
    // A trace line is not worth failing the transfer for.
  }
}

// The share-deny mode may be dropped only for sources that are existing, readable local
// files; anything else is opened as its owner expects.
bool IsReadableLocalFile(const KROVVSUrl& url) {
  if (!url.IsSet() || !url.IsFileUrl()) return false;
  KROOmxFilePath path;
  if (FAILED(KROVVSUtils::FromUrlToPath(url, path))) return false;
  return KROFileAccess(path, 0) == S_OK && KROFileAccess(path, 4) == S_OK;
}

}  // namespace

KROVVSURLInputStreamSource::KROVVSURLInputStreamSource(const KROOmxArray<KROVVSUrl>& iSourceUrls,
                                                       const KROOmxArray<KROVVSUrl>& iTargetUrls,
                                                       const KROOmxArray<KROMD5>& iMD5s)
    : _SourceUrls(iSourceUrls), _TargetUrls(iTargetUrls), _MD5s(iMD5s) {}

// The members are destroyed in the reverse order of their declaration: digests, target
// URLs, source URLs.
KROVVSURLInputStreamSource::~KROVVSURLInputStreamSource() = default;

HRESULT KROVVSURLInputStreamSource::_getStreamSize(int iPosition, std::int64_t& oSize) {
  oSize = 0;
  if (iPosition < 1 || iPosition > _SourceUrls.Size()) {
    LogSourceError(__LINE__, "VVSISS01", "_getStreamSize: Url index out of range: ", iPosition);
    return E_FAIL;
  }
  const KROVVSUrl& url = _SourceUrls[iPosition];
  KROVVSURLConnection connection;
  HRESULT hr = KROVVSUrlAndStreamManager::OpenConnection(url, connection, nullptr);
  if (FAILED(hr)) {
    LogSourceError(__LINE__, "VVSISS01", "_getStreamSize: Open connection failed for Url ", url);
    return hr;
  }
  KROILockBytes2* stream = nullptr;
  hr = connection.GetILockBytes2(stream);
  if (SUCCEEDED(hr) && stream == nullptr) hr = E_FAIL;  // a success with nothing to measure
  if (FAILED(hr)) {
    LogSourceError(__LINE__, "VVSISS01", "_getStreamSize: failed getting Ilockbytes from Url ",
                   url);
    if (stream != nullptr) stream->Release();
    return hr;
  }
  hr = stream->Open(kMeasureOpenMode, 0, 0, nullptr);
  if (FAILED(hr)) {
    LogSourceError(__LINE__, "VVSISS01", "_getStreamSize: Cannot open stream for Url ", url);
    stream->Release();
    return hr;
  }
  KROSTATSTG statistics;
  const HRESULT statResult = stream->Stat(&statistics, kStatNoName);
  if (SUCCEEDED(statResult))
    oSize = static_cast<std::int64_t>(statistics.cbSize);
  else
    LogSourceError(__LINE__, "VVSISS01", "_getStreamSize: Cannot get stat info for Url ", url);
  const HRESULT closeResult = stream->Close(0);
  stream->Release();
  return FAILED(statResult) ? statResult : closeResult;
}

HRESULT KROVVSURLInputStreamSource::getNextStream(KROILockBytes2*& oStream) {
  KROPLMxTracing::TraceOption.TraPrint("KROVVSURLInputStreamSource::getNextStream {\n");
  oStream = nullptr;
  ++_CurrentIndex;  // also when this call fails: the client moves on regardless
  if (_CurrentIndex > _SourceUrls.Size()) {
    LogSourceError(__LINE__, "VVSISS02", "getNextStream: No more Url iteration");
    return E_FAIL;
  }
  const KROVVSUrl& url = _SourceUrls[_CurrentIndex];
  if ((KROPLMxTracing::env() & kTraceOpenedUrls) != 0) TraceOpenedUrl(url);
  KROVVSURLConnection connection;
  const HRESULT hr = KROVVSUrlAndStreamManager::OpenConnection(url, connection, nullptr);
  if (FAILED(hr)) {
    LogSourceError(__LINE__, "VVSISS02", "getNextStream: Open connection failed for Url ", url);
    return hr;
  }
  // A connection that opened always holds its lock bytes; should it not, the client
  // must not receive a success with no stream to read.
  const HRESULT fetch = connection.GetILockBytes2(oStream);
  if (FAILED(fetch)) {
    oStream = nullptr;
    return fetch;
  }
  KROPLMxTracing::TraceOption.TraPrint("getNextStream } \n");
  return hr;
}

HRESULT KROVVSURLInputStreamSource::getStreamCorelationID(int iIndex, KROUnicodeString& oID) {
  if (iIndex < 0 || iIndex >= _TargetUrls.Size()) return E_FAIL;
  const HRESULT hr = GetUniqueIDFromZUBUrl(_TargetUrls[iIndex + 1], oID);
  if (FAILED(hr)) return hr;
  KROPLMxTracing::TraceOption.TraPrint("ZUB getStreamCorelationID is %s\n", oID.ConvertToChar());
  return hr;
}

HRESULT KROVVSURLInputStreamSource::getStreamName(int iIndex, KROUnicodeString& oName) {
  oName.Clear();
  // In 64 bits: the index comes from the client and may be the largest int.
  const long long position = static_cast<long long>(iIndex) + 1;
  if (position < 1 || position > _TargetUrls.Size()) {
    LogSourceError(__LINE__, "VVSISS03", "getStreamName: Url index out of range: ", position);
    return E_FAIL;
  }
  const HRESULT hr = GetMarshalledZUBUrl(_TargetUrls[static_cast<int>(position)], oName);
  if (FAILED(hr)) LogSourceError(__LINE__, "VVSISS03", "getStreamName: GetZUBStreamName failed");
  return hr;
}

bool KROVVSURLInputStreamSource::hasNextStream() { return _CurrentIndex < _SourceUrls.Size(); }

HRESULT KROVVSURLInputStreamSource::getStreamChecksum(int iIndex, KROUnicodeString& oChecksum) {
  oChecksum.Clear();
  HRESULT result = S_FALSE;
  try {
    if (iIndex >= 0 && iIndex < _MD5s.Size()) {
      const KROMD5& digest = _MD5s[iIndex + 1];
      char hexa[33] = {};
      if (!(digest == KROMD5::DEFAULT_KROMD5) && digest.ConvertToHexaString(hexa, sizeof hexa)) {
        KROUnicodeString text(hexa);
        text.ToLower();
        oChecksum = KROUnicodeString("{MD5}") + text;
        result = S_OK;
      }
    }
  } catch (...) {
    oChecksum.Clear();
    return KROResultFromCaughtException();
  }
  KROPLMxTracing::TraceOption.TraPrint("ZUB getStreamChecksum is %s\n", oChecksum.ConvertToChar());
  return result;
}

HRESULT KROVVSURLInputStreamSource::getISSBytesCount(std::int64_t& oCount) {
  oCount = 0;
  if (_TotalBytesKnown) {
    oCount = _TotalBytes;
    return S_OK;
  }
  HRESULT hr = S_OK;
  std::int64_t total = 0;
  for (int k = 1; k <= _SourceUrls.Size(); ++k) {
    std::int64_t size = 0;
    hr = _getStreamSize(k, size);
    if (FAILED(hr)) {
      LogSourceError(__LINE__, "VVSISS04", "getISSBytesCount: _getStreamSize failed");
      oCount = 0;
      return hr;
    }
    total += size;
  }
  oCount = total;
  _TotalBytes = total;
  _TotalBytesKnown = true;
  return hr;
}

int KROVVSURLInputStreamSource::getStreamCount() { return _SourceUrls.Size(); }

HRESULT KROVVSURLInputStreamSource::getStreamSize(std::int64_t& oSize) {
  return _getStreamSize(_CurrentIndex, oSize);
}

HRESULT KROVVSURLInputStreamSource::reset() {
  _CurrentIndex = 0;
  _TotalBytes = 0;
  _TotalBytesKnown = false;
  return S_OK;
}

bool KROVVSURLInputStreamSource::keepShareDeny() {
  // Read once per process; a magic static is initialised once even by concurrent callers.
  static const bool overridden = KROGetEnv(kOverrideShareDeny) != nullptr;
  if (overridden) return true;
  if (_SourceUrls.IsEmpty()) return true;
  for (const KROVVSUrl& url : _SourceUrls)
    if (!IsReadableLocalFile(url)) return true;
  return false;
}
