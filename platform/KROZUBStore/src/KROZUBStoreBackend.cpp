/*
 * Answers requests for many names by calling Stat or Remove once per name, in order, so one
 * failing name does not stop the rest.
 */
#include "KROZUBStoreBackend.h"

HRESULT KROZUBStoreBackend::StatMany(std::span<const KROUnicodeString> names,
                                     std::span<KROZUBStatResult> entries) {
  if (names.size() != entries.size()) return E_INVALIDARG;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Cleared first, so nothing from an earlier use of the entry survives.
    entries[i].info = KROZUBStreamInfo();
    entries[i].result = Stat(names[i], entries[i].info);
  }
  return S_OK;
}

HRESULT KROZUBStoreBackend::RemoveMany(std::span<const KROUnicodeString> names,
                                       std::span<KROZUBRemoveResult> results) {
  if (names.size() != results.size()) return E_INVALIDARG;
  for (std::size_t i = 0; i < names.size(); ++i) results[i].result = Remove(names[i]);
  return S_OK;
}
