// KROPLMxVVSMassiveCopy: downloads many server streams to local targets in one request.
//
// Copy spreads duplicate source names over successive passes (the sink maps a server
// name to one target only), and in each pass splits the targets into large-file and
// ordinary ones, has the provider library group each part per store with a ticket and
// an action URL, and fetches each store with one checkout: ordinary stores through
// KROZUBClient::Checkout into a KROVVSURLOutputStreamSource (zip archives extracted
// afterwards when the transfer was compressed), large-file stores through the staging
// roots (HandleLargeFileTransfer). With "PCSNOFWRITE" set, ordinary stores are received
// into a null sink and nothing is written. The host's vault observer
// (KROVVSObserverServices) hears each store's checkout: Start, StartFile, UpdateStatus,
// EndFile, PushError and End, as a bulk send's check-ins report them.
//
// Results. A failing store does not stop the others; the pass returns the first
// failing store's code when a store failed (so a success never hides a store whose
// files did not arrive), else the last store's result, or the store lookup's result
// when no store was fetched. Within a store, a failing checkout or extraction is kept
// even when a later extraction of the same store succeeds. A failing pass stops the
// request. Failing checkouts are logged ("VVS2ZUB1", KROOmx::LogError).
//
// "KROTemp" (where archives are created; unset or empty: E_FAIL) and "PCSNOFWRITE" are
// read once per process, thread-safely.
//
// Reference counted (count 1 at creation, the last Release destroys). Not synchronised:
// one thread at a time per object; different objects may copy at once. No exception
// leaves an operation (E_OUTOFMEMORY when memory runs out).
#pragma once

#include <cstdint>
#include <memory>

#include "KROIVVSMassiveCopy.h"
#include "KROIZUBClientMonitor.h"
#include "KROOmxArray.h"
#include "KROOutputStreamSource.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSMassiveCopy_Adaptor.h"
#include "KROVVSUrl.h"

class KROPLMxVVSURLsPerStoreItem;

class KROPLMxVVSMassiveCopy : public KROVVSMassiveCopy_Adaptor {
 public:
  // The strings are copied. requestKind is 0 for the vault framework (CreateCopy), 1 for
  // a single-stream read of the lock bytes; it only selects the provider's flag.
  KROPLMxVVSMassiveCopy(const KROUnicodeString& iConnectionString1,
                        const KROUnicodeString& iConnectionString2, unsigned int iRequestKind);

  // IID_KROIVVSMassiveCopy and IID_KROIVVSMassiveCopy2 give this object with one added
  // reference; anything else E_NOINTERFACE and null; E_INVALIDARG for a null out.
  HRESULT QueryInterface(const IID& iid, void** out) override;

  // Lists of different lengths or a null entry: E_FAIL, nothing downloaded. Otherwise
  // the array Copy with checksum control on.
  HRESULT Copy(const KROListPtrKROVVSUrl& iFrom, const KROListPtrKROVVSUrl& iTo,
               const KROVVSMassiveCopyStatus* iStatus) override;
  // Source k is downloaded to target k. E_INVALIDARG (nothing downloaded) for arrays of
  // different sizes; a source whose server name cannot be computed: that code, nothing
  // downloaded. iChecksumControl non-zero: the client verifies every ordinary stream's
  // MD5. iStatus is not read. Results as described above.
  HRESULT Copy(const KROOmxArray<KROVVSUrl>& iFrom, const KROOmxArray<KROVVSUrl>& iTo,
               const KROVVSMassiveCopyStatus* iStatus, unsigned char iChecksumControl) override;

 protected:
  ~KROPLMxVVSMassiveCopy() override;

 private:
  // The working data of one pass (defined with it).
  struct PassState;

  // One download pass: no source name twice.
  HRESULT _RealMassiveCopy(const KROOmxArray<KROVVSUrl>& iFrom, const KROOmxArray<KROVVSUrl>& iTo,
                           const KROVVSMassiveCopyStatus* iStatus, unsigned char iChecksumControl);
  // Fetches one store of a pass; folds its result into the pass's.
  void _copyStore(PassState& pass, const KROPLMxVVSURLsPerStoreItem& item);

  // Checks out one large-file store through the staging roots into the first target's
  // root directory. Returns: the staging roots' failure (client not called); -1 when
  // something that is not a directory lies at the target directory; E_INVALIDARG when a
  // later target lies under another root directory than the first (the store is
  // refused, a line on standard output, client not called); otherwise the client's
  // result, except that a pair whose target cannot be resolved or whose source has no
  // format is left out of the checkout and its code (the first such) is returned when
  // the checkout of the others succeeded. iMonitor (may be null) hears the checkout.
  HRESULT HandleLargeFileTransfer(const KROOmxArray<KROVVSUrl>& iFromUrls,
                                  const KROOmxArray<KROVVSUrl>& iToUrls,
                                  KROUnicodeString& iActionURL, KROUnicodeString& iTicket,
                                  KROUnicodeString& iConnectionString1,
                                  KROUnicodeString& iConnectionString2,
                                  KROUnicodeString& iTempFolder, int& iStreamHandler,
                                  KROUnicodeString& oOutput, KROIZUBClientMonitor* iMonitor);

  // Copies every entry of the zip archive at iZipPath into the destination that the
  // sink gives for the entry's name, then deletes the archive; see
  // KROPLMxVVSArchiveExtraction for steps and failures (the archive stays after a
  // failure). Messages on standard output; uses _UnzipBuffer.
  HRESULT ILB2Unzip(KROOutputStreamSource& iSink, KROUnicodeString& iZipPath);

  KROUnicodeString _ConnectionString1;
  KROUnicodeString _ConnectionString2;
  KROUnicodeString _LFServerRootStagingDir;
  KROUnicodeString _LFClientRootStagingDir;
  // The extraction buffer: allocated and zeroed by the first archive entry, kept until
  // the object goes.
  std::unique_ptr<char[]> _UnzipBuffer;
  std::uint32_t _RequestKind;
};
