#include "KROZUBCheckoutPlan.h"

#include "KROZUBTicket.h"

HRESULT KROZUBCheckoutPlan::Make(const KROUnicodeString& ticket, KROZUBStoreService& store) {
  std::vector<KROUnicodeString> names;
  if (const HRESULT hr = KROZUBTicket::ListedNames(ticket, names); FAILED(hr)) return hr;
  _streams.clear();
  _total = 0;
  _streams.reserve(names.size());
  for (KROUnicodeString& name : names) {
    KROZUBStreamInfo info;
    // Metadata only: a missing stream or a refused ticket shows when it is read.
    if (FAILED(store.Stat(name, info))) info.size = 0;
    _total += info.size;
    _streams.push_back({std::move(name), info.size});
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
