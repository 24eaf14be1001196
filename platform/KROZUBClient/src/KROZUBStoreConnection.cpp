#include "KROZUBStoreConnection.h"

#include "KROExceptionResult.h"
#include "KROThreadError.h"

// Removes the streams one after another through Remove. A failure is noted in that name's result,
// at the same index, and does not stop the rest, so S_OK means that each name was tried, not that
// each was removed.
HRESULT KROZUBStoreConnection::RemoveMany(const std::vector<KROUnicodeString>& names,
                                          std::vector<KROZUBRemoveResult>& results) {
  results.clear();
  return KROGuard([&]() -> HRESULT {
    std::vector<KROZUBRemoveResult> made(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      made[i].result = Remove(names[i]);
      if (FAILED(made[i].result))
        made[i].text = KROThreadError::TextFor(made[i].result, "stream " + names[i].str());
    }
    // Handed over only when complete; an exception before this leaves results empty.
    results = std::move(made);
    return S_OK;
  });
}
