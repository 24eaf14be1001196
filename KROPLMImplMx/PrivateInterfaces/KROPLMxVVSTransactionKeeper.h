// KROPLMxVVSTransactionKeeper: the process-wide record of the vault transactions begun
// through the component, and of the URL pairs their bulk sends were asked to upload.
//
// It only stores; it never uploads. Records are keyed by the transaction's identifier,
// so two transaction objects with one identifier share a record. Each record is a
// VVSKeeperItem on which the keeper holds one reference, dropped when the record is
// removed. Operations that allocate give E_OUTOFMEMORY when memory runs out, with the
// record and the caller's arrays unchanged. Not synchronised, the first getVVSInstance
// included: callers use it from one thread at a time.
#pragma once

#include "KROOmxArray.h"
#include "KROOmxMap.h"
#include "KROPLMxVVSImpl_export.h"
#include "KROTypes.h"
#include "KROUuid.h"
#include "KROVVSTransaction.h"
#include "KROVVSUrl.h"

class VVSKeeperItem;

class KROPLMXVVSIMPL_EXPORT KROPLMxVVSTransactionKeeper {
 public:
  // The keeper, created on the first call; null only if that allocation failed.
  static KROPLMxVVSTransactionKeeper* getVVSInstance();

  ~KROPLMxVVSTransactionKeeper();
  KROPLMxVVSTransactionKeeper(const KROPLMxVVSTransactionKeeper&) = delete;
  KROPLMxVVSTransactionKeeper& operator=(const KROPLMxVVSTransactionKeeper&) = delete;

  // Registers the transaction as started. S_OK; E_FAIL when already registered (record
  // unchanged); E_INVALIDARG for null.
  HRESULT addNewTransaction(const KROVVSTransaction* transaction);
  // Appends the pairs, in order, whether the record is started or ended. E_INVALIDARG
  // (nothing appended) for null, arrays of different sizes, or no record.
  HRESULT addVVSUrls(const KROVVSTransaction* transaction, const KROOmxArray<KROVVSUrl>& targets,
                     const KROOmxArray<KROVVSUrl>& sources);
  // 1 when registered and started, 0 otherwise (null included).
  unsigned char isTransactionStarted(const KROVVSTransaction* transaction);
  // Marks the record ended (URLs kept). E_INVALIDARG for null or no record.
  HRESULT endTransaction(const KROVVSTransaction* transaction);
  // Replaces the contents of both arrays with the recorded pairs. E_INVALIDARG for null
  // or no record.
  HRESULT getVVSUrls(const KROVVSTransaction* transaction, KROOmxArray<KROVVSUrl>& targets,
                     KROOmxArray<KROVVSUrl>& sources);
  // Removes the record. S_OK; E_INVALIDARG for null or no record.
  HRESULT removeTransaction(const KROVVSTransaction* transaction);

 private:
  KROPLMxVVSTransactionKeeper() = default;
  VVSKeeperItem* _getKeeperItem(const KROVVSTransaction* transaction);

  static KROPLMxVVSTransactionKeeper* _pInstance;
  KROOmxMap<KROUuid, VVSKeeperItem*> _items;
};
