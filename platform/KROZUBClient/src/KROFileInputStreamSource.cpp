/*
 * Hands out a fixed list of file paths as input streams, one after another. The constructor copies
 * the list, and a single cursor, _next, ties the calls together: getNextStream advances it,
 * hasNextStream tests it, getStreamSize looks back from it and reset rewinds it. Calls that take
 * an index, and the totals, do not depend on the cursor.
 */
#include "KROFileInputStreamSource.h"

#include <string_view>

#include "KROExceptionResult.h"
#include "KROFile.h"

namespace {
// The longest entry name common local file systems accept.
constexpr std::size_t kMaxFileNameBytes = 255;
}  // namespace

KROFileInputStreamSource::KROFileInputStreamSource(const KROListValKROUnicodeString& paths) {
  _paths.reserve(static_cast<std::size_t>(paths.Size()));
  // The incoming list counts from 1 and _paths from 0, so paths[1] becomes the file of index 0 in
  // getStreamName.
  for (int i = 1; i <= paths.Size(); ++i) _paths.push_back(paths[i]);
}

HRESULT KROFileInputStreamSource::getNextStream(KROILockBytes2*& oStream) {
  oStream = nullptr;
  if (_next >= _paths.size()) return E_FAIL;
  KROILockBytes2* lockBytes = nullptr;
  const HRESULT hr = KROCreateFileILockBytes2(_paths[_next], &lockBytes, 0);
  // The cursor moves only after a successful open, so a file that fails stays next and a later
  // call tries it again.
  if (FAILED(hr)) return hr;
  ++_next;
  oStream = lockBytes;
  return S_OK;
}

HRESULT KROFileInputStreamSource::getStreamCorelationID(int, KROUnicodeString&) { return S_FALSE; }

HRESULT KROFileInputStreamSource::getStreamName(int iIndex, KROUnicodeString& oName) {
  if (iIndex < 0 || static_cast<std::size_t>(iIndex) >= _paths.size()) return E_INVALIDARG;
  return _getFileName(_paths[static_cast<std::size_t>(iIndex)], oName);
}

bool KROFileInputStreamSource::hasNextStream() { return _next < _paths.size(); }

HRESULT KROFileInputStreamSource::getStreamChecksum(int, KROUnicodeString& oChecksum) {
  oChecksum.Clear();
  return S_FALSE;
}

HRESULT KROFileInputStreamSource::getISSBytesCount(std::int64_t& oCount) {
  std::int64_t total = 0;
  for (const KROUnicodeString& path : _paths) {
    KROStat64 stat;
    const HRESULT hr = KROFileStat64(path, stat);
    if (FAILED(hr)) return hr;
    total += static_cast<std::int64_t>(stat.size);
  }
  // Written only once every file has been measured; a failure above leaves the caller's count
  // untouched.
  oCount = total;
  return S_OK;
}

int KROFileInputStreamSource::getStreamCount() { return static_cast<int>(_paths.size()); }

HRESULT KROFileInputStreamSource::getStreamSize(std::int64_t& oSize) {
  // The size is that of the stream handed out last, at _next - 1, so there is none before the
  // first getNextStream or after a reset.
  if (_next == 0) return E_FAIL;
  KROStat64 stat;
  const HRESULT hr = KROFileStat64(_paths[_next - 1], stat);
  if (FAILED(hr)) return hr;
  oSize = static_cast<std::int64_t>(stat.size);
  return S_OK;
}

HRESULT KROFileInputStreamSource::reset() {
  _next = 0;
  return S_OK;
}

bool KROFileInputStreamSource::keepShareDeny() { return false; }

HRESULT KROFileInputStreamSource::_getFileName(const KROUnicodeString& path,
                                               KROUnicodeString& name) {
  const std::string_view text = path.view();
  // Either separator ends a folder: "in\a/b.txt" gives "b.txt", while "in/" leaves an empty name,
  // which is refused below.
  const std::size_t separator = text.find_last_of("\\/");
  const std::string_view candidate =
      separator == std::string_view::npos ? text : text.substr(separator + 1);
  if (candidate.empty() || candidate == "." || candidate == ".." ||
      candidate.size() > kMaxFileNameBytes || candidate.find('\0') != std::string_view::npos) {
    return E_INVALIDARG;
  }
  try {
    name = KROUnicodeString(candidate);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
