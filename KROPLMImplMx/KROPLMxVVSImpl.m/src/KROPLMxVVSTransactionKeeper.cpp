/*
 * Keeps one reference-counted item per transaction identifier, holding the target and source URLs
 * gathered for that transaction and its started flag. A transaction is added first; URLs are then
 * appended in pairs and read back as copies, until removal drops the item. Items are looked up by
 * identifier, not by address, so different transaction objects with the same identifier share one
 * item.
 */
#include "KROPLMxVVSTransactionKeeper.h"

#include <new>
#include <utility>

#include "KROExceptionResult.h"
#include "VVSKeeperItem.h"

KROPLMxVVSTransactionKeeper* KROPLMxVVSTransactionKeeper::_pInstance = nullptr;

KROPLMxVVSTransactionKeeper* KROPLMxVVSTransactionKeeper::getVVSInstance() {
  // Built on first use; when memory runs out the result is null and the next call tries again.
  if (_pInstance == nullptr) _pInstance = new (std::nothrow) KROPLMxVVSTransactionKeeper();
  return _pInstance;
}

KROPLMxVVSTransactionKeeper::~KROPLMxVVSTransactionKeeper() {
  for (auto& entry : _items) {
    // Gives back the reference taken in addNewTransaction; anyone else holding a reference keeps
    // the item alive.
    if (entry.second != nullptr) entry.second->Release();
  }
  _items.RemoveAll();
}

HRESULT KROPLMxVVSTransactionKeeper::addNewTransaction(const KROVVSTransaction* transaction) {
  if (transaction == nullptr) return E_INVALIDARG;
  VVSKeeperItem* item = new (std::nothrow) VVSKeeperItem();
  if (item == nullptr) return E_OUTOFMEMORY;
  // Stands when Insert refuses the item without throwing.
  HRESULT result = E_FAIL;
  try {
    if (_items.Insert(transaction->GetIdentifier(), item)) {
      item->AddRef();  // the map's reference
      result = S_OK;
    }
  } catch (...) {
    result = KROResultFromCaughtException();
  }
  // The creator's reference goes in every case: a refused item is destroyed here.
  item->Release();
  return result;
}

HRESULT KROPLMxVVSTransactionKeeper::addVVSUrls(const KROVVSTransaction* transaction,
                                                const KROOmxArray<KROVVSUrl>& targets,
                                                const KROOmxArray<KROVVSUrl>& sources) {
  // A target and its source are matched by position, so lists of 3 and 2 are refused before
  // anything is stored.
  if (transaction == nullptr || targets.Size() != sources.Size()) return E_INVALIDARG;
  VVSKeeperItem* item = _getKeeperItem(transaction);
  if (item == nullptr) return E_INVALIDARG;
  KROOmxArray<KROVVSUrl>& keptTargets = item->TargetURLs();
  KROOmxArray<KROVVSUrl>& keptSources = item->SourceURLs();
  const int oldTargets = keptTargets.Size();
  const int oldSources = keptSources.Size();
  try {
    keptTargets.Append(targets);
    keptSources.Append(sources);
  } catch (...) {
    // Both lists or neither: a half-added call would pair sources with wrong targets.
    keptTargets.Resize(oldTargets);
    keptSources.Resize(oldSources);
    return KROResultFromCaughtException();
  }
  return S_OK;
}

unsigned char KROPLMxVVSTransactionKeeper::isTransactionStarted(
    const KROVVSTransaction* transaction) {
  const VVSKeeperItem* item = _getKeeperItem(transaction);
  // Unknown and null transactions count as not started.
  return item == nullptr ? 0 : item->IsStarted();
}

HRESULT KROPLMxVVSTransactionKeeper::endTransaction(const KROVVSTransaction* transaction) {
  VVSKeeperItem* item = _getKeeperItem(transaction);
  if (item == nullptr) return E_INVALIDARG;
  // Only the flag changes: the item and its URLs stay in the map until removeTransaction.
  item->SetStarted(false);
  return S_OK;
}

HRESULT KROPLMxVVSTransactionKeeper::getVVSUrls(const KROVVSTransaction* transaction,
                                                KROOmxArray<KROVVSUrl>& targets,
                                                KROOmxArray<KROVVSUrl>& sources) {
  VVSKeeperItem* item = _getKeeperItem(transaction);
  if (item == nullptr) return E_INVALIDARG;
  try {
    // Copied first, so that a failure leaves the caller's arrays as they were.
    KROOmxArray<KROVVSUrl> targetCopy(item->TargetURLs());
    KROOmxArray<KROVVSUrl> sourceCopy(item->SourceURLs());
    // Both copies exist by now; the caller's former contents are replaced, not extended.
    targets = std::move(targetCopy);
    sources = std::move(sourceCopy);
  } catch (...) {
    return KROResultFromCaughtException();
  }
  return S_OK;
}

HRESULT KROPLMxVVSTransactionKeeper::removeTransaction(const KROVVSTransaction* transaction) {
  if (transaction == nullptr) return E_INVALIDARG;
  const KROUuid id = transaction->GetIdentifier();
  VVSKeeperItem** entry = _items.Locate(id);
  if (entry == nullptr) return E_INVALIDARG;
  // Taken out of the entry first, because the entry lies in the map and is gone after Remove.
  VVSKeeperItem* item = *entry;
  _items.Remove(id);
  if (item != nullptr) item->Release();  // the map's reference
  return S_OK;
}

VVSKeeperItem* KROPLMxVVSTransactionKeeper::_getKeeperItem(const KROVVSTransaction* transaction) {
  if (transaction == nullptr) return nullptr;
  VVSKeeperItem** entry = _items.Locate(transaction->GetIdentifier());
  return entry == nullptr ? nullptr : *entry;
}
