#include "KROZUBCheckoutPlan.h"

HRESULT KROZUBCheckoutPlan::Make(KROZUBStoreConnection& connection) {
  std::vector<KROUnicodeString> names;
  if (const HRESULT hr = connection.ListedNames(names); FAILED(hr)) return hr;
  // Metadata only: a missing stream, a store that cannot be asked or a refused ticket
  // shows when the stream is read; until then its size counts as 0.
  std::vector<KROZUBStatEntry> entries;
  if (FAILED(connection.Stat(names, entries)) || entries.size() != names.size()) entries.clear();
  _streams.clear();
  _total = 0;
  _streams.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint64_t size =
        i < entries.size() && SUCCEEDED(entries[i].result) ? entries[i].info.size : 0;
    _total += size;
    _streams.push_back({std::move(names[i]), size});
  }
  return S_OK;
}

std::vector<KROZUBCheckoutPlan::Archive> KROZUBCheckoutPlan::Archives() const {
  std::vector<Archive> archives;
  std::size_t first = 0;
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < _streams.size(); ++i) {
    const bool full = i - first == kMaxArchiveStreams ||
                      (i > first && bytes + _streams[i].size > kMaxArchiveBytes);
    if (full) {
      archives.push_back({first, i});
      first = i;
      bytes = 0;
    }
    bytes += _streams[i].size;
  }
  if (first < _streams.size()) archives.push_back({first, _streams.size()});
  return archives;
}
