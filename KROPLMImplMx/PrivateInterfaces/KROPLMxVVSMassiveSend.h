// KROPLMxVVSMassiveSend: uploads many local streams to their stores in one request.
//
// A send is bound to one vault transaction (may be null; not owned, no reference taken)
// and to the provider connection's two strings. Send either hands the URL pairs to the
// transaction keeper, when the transaction was begun through the component, or groups
// the targets per store (provider library, KROPLMxTicketServices::GetVVSURLsPerStore;
// the targets of large-file sources are given as "largefile" URLs of the same body, so
// the provider places them among the large-file stores) and checks each store in with
// one call of the file-server client: a large-file check-in for a store whose sources
// are large-file URLs, a regular check-in otherwise. After each store that took streams
// (its check-in succeeded, or failed for some streams only) its name and receipt go
// into the transaction under "store_<k>_name" / "store_<k>_receipt" (k counts recorded
// stores from 1), after "store_number", the number of stores of the request. A receipt
// is the client's text, which lists exactly the streams the store took, followed by the
// marshalled list of the target URLs of those streams when the transaction is a SAVE,
// or an IMPORT while "NOVVSURLSETATIMPORT" is not set, and "NO_LighteningSave" was not
// set at load. A store that took nothing leaves no values.
//
// Every store is attempted whatever the error behaviour says. The result is the last
// store's result when every store went through, and the first failing store's code
// when one failed: a success never hides a stream that was not stored. A target is
// stored exactly when a recorded receipt lists its marshalled name.
//
// Reference counted (count 1 at creation, the last Release destroys). Not
// synchronised: one thread at a time per object; different objects may send at once.
// No exception leaves an operation (E_OUTOFMEMORY when memory runs out).
#pragma once

#include "KROIVVSMassiveSend.h"
#include "KROOmxArray.h"
#include "KROPLMxVVSImpl_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSMassiveSend_Adaptor.h"
#include "KROVVSTransaction.h"
#include "KROVVSUrl.h"

class KROPLMxVVSURLsPerStoreItem;

class KROPLMXVVSIMPL_EXPORT KROPLMxVVSMassiveSend : public KROVVSMassiveSend_Adaptor {
 public:
  // IID_KROIVVSMassiveSend and IID_KROIVVSMassiveSend2 give this object with one added
  // reference; anything else (IID_KROIUnknown included) E_NOINTERFACE and null;
  // E_INVALIDARG for a null out.
  HRESULT QueryInterface(const IID& iid, void** out) override;

  // Sends with the observer of the vault framework (KROVVSObserverServices), no
  // digests. When no observer can be had: the retrieval's failure, or E_FAIL.
  HRESULT Send(const KROListPtrKROVVSUrl& iFrom, const KROListPtrKROVVSUrl& iTo,
               const KROVVSMassiveCopyStatus* iStatus,
               KROIVVSMassiveSend::ErrorBehavior iBehavior) override;
  // The request itself. Results: S_FALSE for an empty request (nothing done);
  // E_INVALIDARG (nothing done) for arrays of different sizes or a target given twice;
  // E_FAIL without a keeper; the keeper's result when the transaction is begun (the
  // pairs are recorded, nothing is sent); the provider's failure when the stores cannot
  // be found (nothing sent or written); otherwise the stores' result as above. iMD5s is
  // used when it holds one digest per source and ignored otherwise; iFlag, iStatus and
  // iBehavior are not consulted.
  HRESULT Send(const KROOmxArray<KROVVSUrl>& iFrom, const KROOmxArray<KROMD5>& iMD5s,
               const KROOmxArray<KROVVSUrl>& iTo, KROVVSObserver& iObserver, unsigned char iFlag,
               const KROVVSMassiveCopyStatus* iStatus,
               KROIVVSMassiveSend::ErrorBehavior iBehavior) override;
  // The array Send without digests; E_FAIL (nothing done) for lists of different sizes.
  HRESULT Send(const KROListPtrKROVVSUrl& iFrom, const KROListPtrKROVVSUrl& iTo,
               KROVVSObserver& iObserver, unsigned char iFlag,
               const KROVVSMassiveCopyStatus* iStatus,
               KROIVVSMassiveSend::ErrorBehavior iBehavior) override;

  // Appends target k to oLargeFileTo when source k is a large-file URL, else to
  // oOtherTo, and lists both on the trace channel. E_INVALIDARG (nothing appended)
  // when the source and target arrays differ in size; E_OUTOFMEMORY (outputs as they
  // were) when memory runs out. Thread-safe.
  static HRESULT SplitUrlListByOrigin(const KROOmxArray<KROVVSUrl>& iFrom,
                                      const KROOmxArray<KROVVSUrl>& iTo,
                                      KROOmxArray<KROVVSUrl>& oLargeFileTo,
                                      KROOmxArray<KROVVSUrl>& oOtherTo);

 protected:
  // Made by the bulk-send factory and by the lock bytes; the strings are copied.
  KROPLMxVVSMassiveSend(KROVVSTransaction* iTransaction, const KROUnicodeString& iConnectionString1,
                        const KROUnicodeString& iConnectionString2);
  ~KROPLMxVVSMassiveSend() override;

 private:
  friend class KROPLMxVVSComponentSendFactory;
  friend class KROPLMxVVSLockBytes;

  // The working data of one array Send (defined with it).
  struct SendState;

  // Per-store steps of one request: regroups the store's streams, checks them in and
  // records the store on success; folds the store's result into the request's.
  void _sendStore(SendState& request, const KROPLMxVVSURLsPerStoreItem& item);

  // Checks in one large-file store with a single large-file call: every file under its
  // relative path below the first file's root directory, with its format and marshalled
  // name, through the staging roots (kept in the two fields). Returns the staging
  // roots' failure, or E_INVALIDARG when a file lies under another root directory than
  // the first (both resolved; the client is not called then), or the client's result.
  // A file whose paths cannot be resolved is still listed, with empty paths.
  HRESULT HandleLargeFileTransfer(KROOmxArray<KROVVSUrl>& iToUrls,
                                  KROOmxArray<KROVVSUrl>& iFromUrls, KROUnicodeString& iActionURL,
                                  KROUnicodeString& iTicket, KROUnicodeString& oReceipt);
  // Appends to oStored the targets whose marshalled names the receipt lists; true when
  // there is one.
  static bool _storedTargets(const KROUnicodeString& iReceipt,
                             const KROOmxArray<KROVVSUrl>& iTargets,
                             KROOmxArray<KROVVSUrl>& oStored);
  // Appends the marshalled list of the target URLs ("Protocol=largefile" first for a
  // large-file store) unless "NO_LighteningSave" was set at load.
  void _buildMarshalledListOfVVSurls(KROUnicodeString& ioList,
                                     const KROOmxArray<KROVVSUrl>& iToUrls,
                                     unsigned char iLargeFile);
  // Writes store iStoreNumber's name and receipt into the transaction, if any.
  void _fillVVSTransaction(int iStoreNumber, KROUnicodeString& iStoreName,
                           KROUnicodeString& iReceipt);
  // Writes one value into the transaction, if any; the result is not examined.
  void _setValue(const KROUnicodeString& key, const KROUnicodeString& value);

  KROVVSTransaction* _Transaction;
  KROUnicodeString _ConnectionString1;
  KROUnicodeString _ConnectionString2;
  KROUnicodeString _LFServerRootStagingDir;
  KROUnicodeString _LFClientRootStagingDir;
};
