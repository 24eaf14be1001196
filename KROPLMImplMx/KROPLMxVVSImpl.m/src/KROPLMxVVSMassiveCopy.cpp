/*
 * Turns pairs of source and target URLs into one checkout per store and extracts the archives that
 * arrive. The array Copy numbers repeated server names and runs one _RealMassiveCopy pass per
 * repetition; a pass splits its pairs by target type, has them grouped per store, and sends each
 * group through _copyStore. A PassState on the pass's stack carries the sinks, the archive count
 * and the merged result from store to store, so the stores of a pass must run one after another. A
 * single durability commit follows the last pass that ran, even when that pass failed.
 */
#include "KROPLMxVVSMassiveCopy.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "KRODurabilityBatch.h"
#include "KROEnv.h"
#include "KROExceptionResult.h"
#include "KROFile.h"
#include "KROHashDico.h"
#include "KROListValKROUnicodeString.h"
#include "KROOmxLog.h"
#include "KROPLMxNetworkParameters.h"
#include "KROPLMxTicketServices.h"
#include "KROPLMxTracing.h"
#include "KROPLMxVVSHelperServices.h"
#include "KROPLMxVVSObserverHandle.h"
#include "KROPLMxVVSSaveAsyncMonitor.h"
#include "KROPLMxVVSURLsPerStoreItem.h"
#include "KROPLMxVVSUtility.h"
#include "KROTimes.h"
#include "KROVVSInterfaceIds.h"
#include "KROVVSNullOutputStreamSource.h"
#include "KROVVSURLOutputStreamSource.h"
#include "KROVVSUrlLargeFile.h"
#include "KROVVSUtils.h"
#include "KROZUBClient.h"
#include "KROZUBClientErrors.h"

namespace {

const KROTrace& Channel() { return KROPLMxTracing::TraceOption; }

// The folder named by "KROTemp", read the first time it is asked for (the
// function-local static makes concurrent first reads safe). An empty value names no
// folder: archives would land at the file system's root.
const std::optional<KROUnicodeString>& TempFolder() {
  static const std::optional<KROUnicodeString> folder = []() -> std::optional<KROUnicodeString> {
    KROUnicodeString value;
    // A failed lookup is remembered as well: setting the variable later in the process has no
    // effect.
    if (FAILED(KROGetEnvValue("KROTemp", value))) return std::nullopt;
    return value;
  }();
  return folder;
}

// Whether "PCSNOFWRITE" is set (any value), read once.
bool NoWrite() {
  static const bool set = KROGetEnv("PCSNOFWRITE") != nullptr;
  return set;
}

// The result that tells more: a failure over a success, a qualified success (S_FALSE:
// something was not written) over S_OK, the earlier of two of a kind.
HRESULT Worse(HRESULT kept, HRESULT next) {
  // For example, S_OK then S_FALSE gives S_FALSE, S_FALSE then E_FAIL gives E_FAIL, and E_FAIL
  // then E_INVALIDARG stays E_FAIL.
  if (FAILED(kept)) return kept;
  if (FAILED(next)) return next;
  return kept != S_OK ? kept : next;
}

}  // namespace

struct KROPLMxVVSMassiveCopy::PassState {
  // The URL sink takes targets before sources, the reverse of from and to. All four arrays have
  // the same type, so a swapped pair would still compile.
  PassState(const KROOmxArray<KROVVSUrl>& iFrom, const KROOmxArray<KROVVSUrl>& iTo,
            const KROOmxArray<KROVVSUrl>& iOrdinaryTo, const KROOmxArray<KROVVSUrl>& iOrdinaryFrom,
            const KROUnicodeString& iTemp)
      : from(iFrom), to(iTo), temp(iTemp), urlSink(iOrdinaryTo, iOrdinaryFrom, iTemp, false) {}

  // References to the arrays given to _RealMassiveCopy, which must outlive the pass; temp, by
  // contrast, is a copy of its own.
  const KROOmxArray<KROVVSUrl>& from;
  const KROOmxArray<KROVVSUrl>& to;
  KROUnicodeString temp;
  KROVVSNullOutputStreamSource nullSink;
  KROVVSURLOutputStreamSource urlSink;
  bool compress = false;
  unsigned char checksumControl = 1;
  std::uint32_t passTimer = 0;
  std::uint32_t stepTimer = 0;
  // Archives of the URL sink already handed to an earlier store's extraction.
  int archivesSeen = 0;
  // Counts only stores that were really fetched. With a lookup result of S_OK and stores returning
  // S_FALSE, E_FAIL and S_OK, result becomes S_FALSE (replaced, count 0), then E_FAIL, and stays
  // E_FAIL.
  int storesDone = 0;
  // The store lookup's result until a store is fetched, then the stores' (see Worse).
  HRESULT result = S_OK;
};

KROPLMxVVSMassiveCopy::KROPLMxVVSMassiveCopy(const KROUnicodeString& iConnectionString1,
                                             const KROUnicodeString& iConnectionString2,
                                             unsigned int iRequestKind)
    : _ConnectionString1(iConnectionString1),
      _ConnectionString2(iConnectionString2),
      _RequestKind(iRequestKind) {}

KROPLMxVVSMassiveCopy::~KROPLMxVVSMassiveCopy() = default;

HRESULT KROPLMxVVSMassiveCopy::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  if (iid == IID_KROIVVSMassiveCopy || iid == IID_KROIVVSMassiveCopy2) {
    AddRef();
    *out = static_cast<KROIVVSMassiveCopy*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT KROPLMxVVSMassiveCopy::Copy(const KROListPtrKROVVSUrl& iFrom,
                                    const KROListPtrKROVVSUrl& iTo,
                                    const KROVVSMassiveCopyStatus* iStatus) {
  // Checked before the loop, which indexes both lists by the size of iFrom.
  if (iFrom.Size() != iTo.Size()) return E_FAIL;
  try {
    KROOmxArray<KROVVSUrl> from(iFrom.Size());
    KROOmxArray<KROVVSUrl> to(iTo.Size());
    for (int i = 1; i <= iFrom.Size(); ++i) {
      // Returning from the middle of the loop discards only the local arrays; the download starts
      // after every entry has been checked.
      if (iFrom[i] == nullptr || iTo[i] == nullptr) return E_FAIL;
      from.Append(*iFrom[i]);
      to.Append(*iTo[i]);
    }
    return Copy(from, to, iStatus, 1);
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROPLMxVVSMassiveCopy::Copy(const KROOmxArray<KROVVSUrl>& iFrom,
                                    const KROOmxArray<KROVVSUrl>& iTo,
                                    const KROVVSMassiveCopyStatus* iStatus,
                                    unsigned char iChecksumControl) {
  const int n = iFrom.Size();
  if (iTo.Size() != n) return E_INVALIDARG;
  try {
    // occurrence[i]: which occurrence of its server name entry i is (1 for the first).
    std::vector<int> occurrence(static_cast<std::size_t>(n));
    std::unordered_map<KROUnicodeString, int> counts;
    counts.reserve(static_cast<std::size_t>(n));
    int passes = n > 0 ? 1 : 0;
    for (int i = 1; i <= n; ++i) {
      KROUnicodeString name;
      // All names are computed before the first pass, so a name that fails here stops the request
      // before any transfer.
      const HRESULT named = GetMarshalledZUBUrl(iFrom[i], name);
      if (FAILED(named)) return named;
      // A name not seen before starts at 0, so its first entry gets 1. Names A, B, A, A give
      // occurrences 1, 1, 2, 3 and three passes: the first fetches entries 1 and 2, the second
      // entry 3, the third entry 4.
      const int k = ++counts[name];
      occurrence[static_cast<std::size_t>(i - 1)] = k;
      passes = std::max(passes, k);
    }

    // An empty request is still one pass: its result is the store lookup's.
    if (passes == 0) return _RealMassiveCopy(iFrom, iTo, iStatus, iChecksumControl);
    // Every file the request writes (streams, extracted entries) is made durable once at
    // the end rather than one disk flush per file.
    KRODurabilityBatch durability;
    HRESULT result = S_OK;
    for (int k = 1; k <= passes; ++k) {
      KROOmxArray<KROVVSUrl> from;
      KROOmxArray<KROVVSUrl> to;
      // Without duplicates the caller's arrays are passed on as they are, with no copying.
      if (passes == 1) {
        result = _RealMassiveCopy(iFrom, iTo, iStatus, iChecksumControl);
      } else {
        for (int i = 1; i <= n; ++i) {
          // Source and target are picked by the same index and appended together, so pairs stay
          // aligned and keep the request's order within a pass.
          if (occurrence[static_cast<std::size_t>(i - 1)] != k) continue;
          from.Append(iFrom[i]);
          to.Append(iTo[i]);
        }
        result = _RealMassiveCopy(from, to, iStatus, iChecksumControl);
      }
      // Leaving here after the last pass keeps the duplicate message for requests that really have
      // another pass to run.
      if (k == passes) break;
      Channel().TraPrint("KROPLMxVVSMassiveCopy::Copy duplicate filename found \n");
      if (FAILED(result)) break;
    }
    // Runs after a failed pass too, since some of its files may have arrived. A failing commit
    // replaces only a successful result, so the earlier failure remains the one reported.
    if (const HRESULT synced = durability.Commit(); FAILED(synced)) {
      KROOmx::LogError(1, __FILE__, __LINE__, "VVS2ZUB1",
                       "Massive copy: the downloaded files could not be made durable");
      if (SUCCEEDED(result)) result = synced;
    }
    return result;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROPLMxVVSMassiveCopy::_RealMassiveCopy(const KROOmxArray<KROVVSUrl>& iFrom,
                                                const KROOmxArray<KROVVSUrl>& iTo,
                                                const KROVVSMassiveCopyStatus* /*iStatus*/,
                                                unsigned char iChecksumControl) {
  Channel().TraPrint("KROPLMxVVSMassiveCopy::Copy { \n");
  const std::uint32_t passTimer = KROResetTimes(KRO_NEW_TIMER);
  const int n = iFrom.Size();
  Channel().TraPrint("KROPLMxVVSMassiveCopy::Copy %i VVSUrls to retrieve \n", n);
  if (iTo.Size() != n) return E_INVALIDARG;
  const std::optional<KROUnicodeString>& temp = TempFolder();
  // Archives need a folder to be created in, so without one the pass ends before any ticket is
  // requested.
  if (!temp) return E_FAIL;
  const std::uint32_t stepTimer = KROResetTimes(KRO_NEW_TIMER);

  KROOmxArray<KROVVSUrl> largeFileFrom;
  KROOmxArray<KROVVSUrl> largeFileTo;
  KROOmxArray<KROVVSUrl> ordinaryFrom;
  KROOmxArray<KROVVSUrl> ordinaryTo;
  for (int i = 1; i <= n; ++i) {
    // The target alone decides the part; its source follows it into the matching array, so equal
    // indexes still form a pair.
    if (KROVVSUrlLargeFile::IsLFInfoExist(iTo[i])) {
      largeFileTo.Append(iTo[i]);
      largeFileFrom.Append(iFrom[i]);
    } else {
      ordinaryTo.Append(iTo[i]);
      ordinaryFrom.Append(iFrom[i]);
    }
  }
  if (Channel().IsActive()) {
    Channel().TraPrint("KROPLMxVVSMassiveCopy::SplitUrlListByType Target URL list large file\n ");
    KROPLMxVVSUtility::DumpVVSURL(largeFileTo);
    Channel().TraPrint(
        "KROPLMxVVSMassiveCopy::SplitUrlListByType Target URL list no large file\n ");
    KROPLMxVVSUtility::DumpVVSURL(ordinaryTo);
  }

  // Kind 1, the single-stream read of the lock bytes, gives false; any other value gives true.
  const bool forVault = _RequestKind != 1;
  KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
  // Both lookups fill the same items list. A failure in either ends the pass before any store is
  // fetched, even if the other part was resolved.
  HRESULT result = KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(largeFileFrom, largeFileTo,
                                                                        items, forVault);
  if (FAILED(result)) return result;
  result = KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(ordinaryFrom, ordinaryTo, items,
                                                                forVault);
  if (FAILED(result)) return result;
  std::uint32_t timer = stepTimer;
  KROPLMxVVSHelperServices::TraceTimer(timer, "GetTicketsForVVSUrls call");

  PassState pass(iFrom, iTo, ordinaryTo, ordinaryFrom, *temp);
  pass.passTimer = passTimer;
  pass.stepTimer = stepTimer;
  pass.checksumControl = iChecksumControl;
  // Stays the pass's result when no item has sources to fetch; otherwise the first store fetched
  // replaces it.
  pass.result = result;
  KROPLMxVVSHelperServices::HagForLogZUB(true);
  const KROPLMxNetworkParameters* parameters = KROPLMxNetworkParameters::GetInstance();
  // Without a parameters object the transfer is uncompressed.
  pass.compress = parameters != nullptr && parameters->IsThisZUBDataCompress(true);

  // The loop does not look at results: a failing store is folded into pass.result and the next one
  // is still fetched.
  for (int s = 1; s <= items.Size(); ++s) _copyStore(pass, items[s]);
  return pass.result;
}

void KROPLMxVVSMassiveCopy::_copyStore(PassState& pass, const KROPLMxVVSURLsPerStoreItem& item) {
  KROUnicodeString storeName;
  KROUnicodeString ticket;
  KROUnicodeString actionURL;
  KROOmxArray<KROVVSUrl> storeSources;
  KROOmxArray<KROVVSUrl> storeTargets;
  item.getValues(storeName, ticket, actionURL, storeSources, storeTargets);
  // Returns before storesDone is raised, so an item without sources leaves the lookup's result in
  // place.
  if (storeSources.IsEmpty()) return;

  KROResetTimes(pass.stepTimer);
  KROPLMxVVSHelperServices::HagForLogZUBAudit(storeName, true);
  // Only the first target is tested, which relies on an item holding targets of one kind, as the
  // two separate lookups in _RealMassiveCopy request them.
  const bool largeFile =
      !storeTargets.IsEmpty() && KROVVSUrlLargeFile::IsLFInfoExist(storeTargets[1]);
  if (largeFile)
    Channel().TraPrint("KROPLMxVVSMassiveCopy::Copy Calling Large File URL detected\n");

  // The two sinks are different classes, so one arm is cast to the common base to give the
  // conditional a single type. Both live in the pass, so the URL sink keeps its list of archives
  // from one store to the next.
  KROOutputStreamSource& sink =
      NoWrite() ? static_cast<KROOutputStreamSource&>(pass.nullSink) : pass.urlSink;
  // Large-file stores are always requested plain, whatever the network parameters say. The
  // variable is not const because HandleLargeFileTransfer takes it by reference.
  int handler = pass.compress && !largeFile ? KROZUBClient::Compressed : KROZUBClient::Plain;
  Channel().TraPrint("KROPLMxVVSMassiveCopy compression value:%d \n", handler);
  KROListValKROUnicodeString list1;
  KROListValKROUnicodeString list2;
  KROUnicodeString output;

  // The host's observer hears the transfer as it hears a send's; without one the copy
  // goes on unobserved.
  const KROPLMxVVSObserverHandle observer;
  // heard points into this optional, so it has to live past the checkout. It is declared after
  // observer and is therefore destroyed before it.
  std::optional<KROPLMxVVSSaveAsyncMonitor> monitor;
  if (observer.Get() != nullptr) monitor.emplace(observer.Get());
  KROIZUBClientMonitor* heard = monitor ? &*monitor : nullptr;
  HRESULT result = S_OK;
  if (largeFile) {
    result =
        HandleLargeFileTransfer(storeSources, storeTargets, actionURL, ticket, _ConnectionString1,
                                _ConnectionString2, pass.temp, handler, output, heard);
  } else {
    KROHashDico options(10);
    // The option table is given the address of this string, which must therefore stay alive until
    // Checkout returns. The value is passed as text, and only here: the large-file branch does not
    // receive checksumControl.
    KROUnicodeString checksum(pass.checksumControl != 0 ? "true" : "false");
    options.Insert("NETWORK_CHECKOUT_CHECKSUM_CONTROL", &checksum);
    result = KROZUBClient::Checkout(ticket, actionURL, _ConnectionString1, list1, list2, sink,
                                    _ConnectionString2, output, handler, heard, &options);
  }

  // The helpers work on a local copy, so pass.stepTimer still holds the value that the next store
  // resets.
  std::uint32_t stepTimer = pass.stepTimer;
  KROPLMxVVSHelperServices::HagForLogZUBCpu(stepTimer);
  list1.RemoveAll();
  list2.RemoveAll();
  KROPLMxVVSHelperServices::TraceTimer(stepTimer, "ZUB Checkout call");

  // Only logs. The function goes on, so archives created before the failure are still extracted
  // here and are not taken for the next store's.
  if (FAILED(result)) {
    KROUnicodeString message;
    KROZUBClientErrors::getLastErrorMsg(_ConnectionString1, message);
    const std::string text = "Massive copy failed in KROZUBClient with errmsg " + message.str();
    KROOmx::LogError(1, __FILE__, __LINE__, "VVS2ZUB1", text.c_str());
  }

  // The sink lists every archive it created in this pass; those of earlier stores were
  // extracted by them.
  const KROListValKROUnicodeString archives = pass.urlSink.getZOutStreams();
  // If the first store creates two archives, fresh is 2 - 0 = 2 and the loop handles 1 and 2. If
  // the list then grows to three, the second store gets 3 - 2 = 1 and handles only archive 3.
  const int fresh = archives.Size() - pass.archivesSeen;
  Channel().TraPrint("got %i  file(s) to unzip\n", fresh);
  std::int64_t size = 0;
  for (int a = pass.archivesSeen + 1; a <= archives.Size(); ++a) {
    // A modifiable copy, because ILB2Unzip takes a non-const reference and the list is const.
    KROUnicodeString path = archives[a];
    KROStat64 stat;
    // The size is read before the extraction, because a successful ILB2Unzip deletes the archive.
    if (SUCCEEDED(KROFileStat64(path, stat))) size = static_cast<std::int64_t>(stat.size);
    // A failed checkout or extraction stays the store's result: files of this store
    // are missing whatever a later archive does.
    result = Worse(result, ILB2Unzip(sink, path));
  }
  // Advances even when an extraction failed, so a later store does not try the same archive again.
  pass.archivesSeen = archives.Size();

  KROPLMxVVSHelperServices::HagForLogZUBSize(size, pass.from.Size(), true);
  std::uint32_t passTimer = pass.passTimer;
  KROPLMxVVSHelperServices::TraceTimer(passTimer, "Massive Copy call");
  if (!NoWrite()) KROVVSUtils::DumpUrlsAndStreams(pass.from, pass.to, true);
  Channel().TraPrint("} --> %i", static_cast<int>(result));

  // The first store's result replaces the store lookup's; later ones can only make
  // it tell more.
  pass.result = pass.storesDone++ == 0 ? result : Worse(pass.result, result);
}
