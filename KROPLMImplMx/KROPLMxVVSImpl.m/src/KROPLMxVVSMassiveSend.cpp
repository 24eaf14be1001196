#include "KROPLMxVVSMassiveSend.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "InfoMessage.h"
#include "KROEnv.h"
#include "KROExceptionResult.h"
#include "KROListValKROUnicodeString.h"
#include "KROOmsXmlTraces.h"
#include "KROPLMxNetworkParameters.h"
#include "KROPLMxTicketServices.h"
#include "KROPLMxTracing.h"
#include "KROPLMxVVSHelperServices.h"
#include "KROPLMxVVSObserverHandle.h"
#include "KROPLMxVVSSaveAsyncMonitor.h"
#include "KROPLMxVVSTransactionKeeper.h"
#include "KROPLMxVVSURLsPerStoreItem.h"
#include "KROPLMxVVSUtility.h"
#include "KROTimes.h"
#include "KROVVSInterfaceIds.h"
#include "KROVVSURLInputStreamSource.h"
#include "KROVVSUrlLargeFile.h"
#include "KROVVSUtils.h"
#include "KROZUBCheckinReceipt.h"
#include "KROZUBClient.h"

namespace {

const KROTrace& Channel() { return KROPLMxTracing::TraceOption; }

// Whether "NOVVSURLSETATIMPORT" is set, read the first time it is asked for; the
// function-local static makes concurrent first reads safe.
bool NoUrlSetAtImport() {
  static const bool set = KROGetEnv("NOVVSURLSETATIMPORT") != nullptr;
  return set;
}

// Whether receipts carry the marshalled list of their URLs.
bool MarshalFlag(const KROVVSTransaction* transaction) {
  if (transaction == nullptr) return false;
  const int type = transaction->GetTransactionType();
  if (NoUrlSetAtImport()) return type == KROVVSTransaction::SAVE;
  return type == KROVVSTransaction::SAVE || type == KROVVSTransaction::IMPORT;
}

void TraceTransactionType(const KROVVSTransaction* transaction) {
  const int type = transaction ? transaction->GetTransactionType() : 0;
  if (type == KROVVSTransaction::SAVE)
    Channel().TraPrint("Transaction type: SAVE");
  else if (type == KROVVSTransaction::IMPORT)
    Channel().TraPrint("Transaction type: IMPORT");
  else
    Channel().TraPrint("Transaction type: neither a SAVE nor an IMPORT");
}

// The large-file URL of the stream a target names: same second key and body, so the
// same stream name and placement, but of the kind every provider places among the
// large-file stores.
KROVVSUrl LargeFileUrlOf(const KROVVSUrl& target) {
  return KROVVSUrl("largefile", target.GetSecondKey(), target.GetBody());
}

void WriteXmlError(const char* text) {
  if (!KROOmsXmlTraces::IsActive()) return;
  KROOmsXmlRecord record =
      KROOmsXmlTraces::GetOmsXmlTracer("VVS", "Error", InfoMessage(), 0, "ImplMx");
  record << text;
  record.EndXmlPerfoMessage();
}

}  // namespace

struct KROPLMxVVSMassiveSend::SendState {
  SendState(const KROOmxArray<KROVVSUrl>& iFrom, const KROOmxArray<KROVVSUrl>& iTo,
            const KROOmxArray<KROMD5>& iMD5s, KROVVSObserver& iObserver)
      : from(iFrom), to(iTo), md5s(iMD5s), observer(iObserver) {}

  const KROOmxArray<KROVVSUrl>& from;
  const KROOmxArray<KROVVSUrl>& to;
  const KROOmxArray<KROMD5>& md5s;
  KROVVSObserver& observer;
  bool digestsUsable = false;
  bool marshal = false;
  // Target URL (and the large-file URL of a large file's target) -> its 1-based
  // position in the request.
  std::unordered_map<KROVVSUrl, int> storeToUrlIndex;
  std::uint32_t t0 = 0;
  // Store number of the next successful store.
  int storeNumber = 1;
  // The last checked-in store's result (the URL listing's before any).
  HRESULT result = S_OK;
  // The first failing store's code, S_OK while none failed.
  HRESULT firstFailure = S_OK;
};

KROPLMxVVSMassiveSend::KROPLMxVVSMassiveSend(KROVVSTransaction* iTransaction,
                                             const KROUnicodeString& iConnectionString1,
                                             const KROUnicodeString& iConnectionString2)
    : _Transaction(iTransaction),
      _ConnectionString1(iConnectionString1),
      _ConnectionString2(iConnectionString2) {}

KROPLMxVVSMassiveSend::~KROPLMxVVSMassiveSend() = default;

HRESULT KROPLMxVVSMassiveSend::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  if (iid == IID_KROIVVSMassiveSend || iid == IID_KROIVVSMassiveSend2) {
    AddRef();
    *out = static_cast<KROIVVSMassiveSend*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT KROPLMxVVSMassiveSend::Send(const KROListPtrKROVVSUrl& iFrom,
                                    const KROListPtrKROVVSUrl& iTo,
                                    const KROVVSMassiveCopyStatus* iStatus,
                                    KROIVVSMassiveSend::ErrorBehavior iBehavior) {
  const KROPLMxVVSObserverHandle observer;
  if (observer.Get() != nullptr) return Send(iFrom, iTo, *observer.Get(), 0, iStatus, iBehavior);
  Channel().TraPrint("KROPLMxVVSMassiveSend::Send failed to get VVSObserver");
  return FAILED(observer.Result()) ? observer.Result() : E_FAIL;
}

HRESULT KROPLMxVVSMassiveSend::Send(const KROListPtrKROVVSUrl& iFrom,
                                    const KROListPtrKROVVSUrl& iTo, KROVVSObserver& iObserver,
                                    unsigned char iFlag, const KROVVSMassiveCopyStatus* iStatus,
                                    KROIVVSMassiveSend::ErrorBehavior iBehavior) {
  if (iFrom.Size() != iTo.Size()) return E_FAIL;
  try {
    const KROOmxArray<KROVVSUrl> from = VVS::Sys2Omx_Urls(iFrom);
    const KROOmxArray<KROVVSUrl> to = VVS::Sys2Omx_Urls(iTo);
    const KROOmxArray<KROMD5> noDigests;
    return Send(from, noDigests, to, iObserver, iFlag, iStatus, iBehavior);
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROPLMxVVSMassiveSend::Send(const KROOmxArray<KROVVSUrl>& iFrom,
                                    const KROOmxArray<KROMD5>& iMD5s,
                                    const KROOmxArray<KROVVSUrl>& iTo, KROVVSObserver& iObserver,
                                    unsigned char /*iFlag*/,
                                    const KROVVSMassiveCopyStatus* /*iStatus*/,
                                    KROIVVSMassiveSend::ErrorBehavior /*iBehavior*/) {
  Channel().TraPrint("KROPLMxVVSMassiveSend::Send {\n");
  const int n = iFrom.Size();
  // Source k is uploaded as target k: without a target for every source the pairing
  // is meaningless, so nothing is done.
  if (iTo.Size() != n) return E_INVALIDARG;
  if (n == 0) return S_FALSE;
  try {
    Channel().TraPrint("KROPLMxVVSMassiveSend::Send MassiveSend has %i  file(s) to send\n ", n);
    KROResetTimes(KRO_NEW_TIMER);

    KROPLMxVVSTransactionKeeper* keeper = KROPLMxVVSTransactionKeeper::getVVSInstance();
    if (keeper == nullptr) return E_FAIL;
    if (keeper->isTransactionStarted(_Transaction)) {
      Channel().TraPrint(
          "KROPLMxVVSMassiveSend::Send Transaction started storing ZUB and file URLs");
      return keeper->addVVSUrls(_Transaction, iTo, iFrom);
    }

    SendState request(iFrom, iTo, iMD5s, iObserver);
    request.digestsUsable = iMD5s.Size() == n;
    request.storeToUrlIndex.reserve(static_cast<std::size_t>(n));
    Channel().TraPrint("KROPLMxVVSMassiveSend::Send Before Loop\n");
    for (int k = 1; k <= n; ++k) {
      if (!request.storeToUrlIndex.emplace(iTo[k], k).second) return E_INVALIDARG;
    }
    Channel().TraPrint("KROPLMxVVSMassiveSend::Send After Loop\n");

    request.marshal = MarshalFlag(_Transaction);
    TraceTransactionType(_Transaction);

    KROOmxArray<KROVVSUrl> largeFileTo;
    KROOmxArray<KROVVSUrl> otherTo;
    HRESULT result = SplitUrlListByOrigin(iFrom, iTo, largeFileTo, otherTo);
    if (FAILED(result)) return result;
    Channel().TraPrint(
        "KROPLMxVVSMassiveSend::Send SplitUrlListByOrigin ToUrlLargeFileList:%d "
        "oToUrlWithoutLargeFileList:%d\n",
        largeFileTo.Size(), otherTo.Size());

    // The provider places every URL by its own kind. A large file's target is an
    // ordinary vault URL, so the provider is asked for the large-file URL of the same
    // stream (same body, hence the same name and placement); its items are traced back
    // to the request through the index like the other targets.
    KROOmxArray<KROVVSUrl> largeFilePlaced(largeFileTo.Size());
    for (const KROVVSUrl& target : largeFileTo) {
      largeFilePlaced.Append(LargeFileUrlOf(target));
      const KROVVSUrl& placed = largeFilePlaced[largeFilePlaced.Size()];
      const int position = request.storeToUrlIndex.find(target)->second;
      if (!(placed == target) && !request.storeToUrlIndex.emplace(placed, position).second)
        return E_INVALIDARG;  // the same stream given as both kinds
    }

    // Large-file stores first: a store holding both kinds is sent twice.
    KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
    result = KROPLMxTicketServices::GetVVSURLsPerStore(largeFilePlaced, items);
    if (FAILED(result)) return result;
    result = KROPLMxTicketServices::GetVVSURLsPerStore(otherTo, items);
    if (FAILED(result)) return result;

    // The listing is required to succeed; a failing one means the request itself is
    // unsound, so it is refused before anything is written or sent.
    result = KROVVSUtils::DumpUrlsAndStreams(iTo, iFrom, false);
    if (FAILED(result)) return result;
    request.result = result;

    if (_Transaction != nullptr) {
      KROUnicodeString count;
      count.BuildFromNum(items.Size(), "%d");
      _setValue("store_number", count);
    }

    KROPLMxVVSHelperServices::HagForLogZUB(false);
    request.t0 = KROResetTimes(KRO_NEW_TIMER);
    for (int i = 1; i <= items.Size(); ++i) _sendStore(request, items[i]);
    KROPLMxVVSHelperServices::HagForLogZUBCount(n, false);

    return FAILED(request.firstFailure) ? request.firstFailure : request.result;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

void KROPLMxVVSMassiveSend::_sendStore(SendState& request, const KROPLMxVVSURLsPerStoreItem& item) {
  KROUnicodeString storeName;
  KROUnicodeString ticket;
  KROUnicodeString actionURL;
  KROOmxArray<KROVVSUrl> storeKnownUrls;
  KROOmxArray<KROVVSUrl> placedUrls;
  item.getValues(storeName, ticket, actionURL, storeKnownUrls, placedUrls);
  if (placedUrls.IsEmpty()) {
    Channel().TraPrint("No VVSUrl for store %s \n", storeName.ConvertToChar());
    return;
  }

  // The request's own targets from here on: the provider saw large files under their
  // large-file URLs.
  KROOmxArray<KROVVSUrl> storeTargets(placedUrls.Size());
  KROOmxArray<KROVVSUrl> storeSources(placedUrls.Size());
  KROOmxArray<KROMD5> storeDigests;
  for (const KROVVSUrl& placed : placedUrls) {
    auto found = request.storeToUrlIndex.find(placed);
    if (found == request.storeToUrlIndex.end()) break;
    storeTargets.Append(request.to[found->second]);
    storeSources.Append(request.from[found->second]);
    if (request.digestsUsable) storeDigests.Append(request.md5s[found->second]);
  }
  // A store listing a URL of no request is not this request's: left alone.
  if (storeSources.Size() < placedUrls.Size()) return;

  const bool largeFile = KROVVSUrlLargeFile::IsLFInfoExist(storeSources[1]);
  if (largeFile)
    Channel().TraPrint("KROPLMxVVSMassiveSend::Send Calling Large File URL detected\n");

  if (Channel().IsActive()) {
    KROPLMxVVSUtility::DumpVVSURL(storeTargets);
    Channel().TraPrint("KROPLMxVVSMassiveSend::Send fileURLs\n");
    KROPLMxVVSUtility::DumpVVSURL(storeSources);
  }

  KROVVSURLInputStreamSource source(storeSources, storeTargets, storeDigests);
  KROUnicodeString receipt;
  KROPLMxVVSHelperServices::HagForLogZUBAudit(storeName, false);

  HRESULT result = S_OK;
  if (largeFile) {
    result = HandleLargeFileTransfer(storeTargets, storeSources, actionURL, ticket, receipt);
  } else {
    const KROPLMxNetworkParameters* parameters = KROPLMxNetworkParameters::GetInstance();
    const bool compress = parameters != nullptr && parameters->IsThisZUBDataCompress(false);
    Channel().TraPrint("KROPLMxVVSMassiveCopy compression value:%d \n", compress ? 1 : 0);
    KROPLMxVVSSaveAsyncMonitor monitor(&request.observer);
    const KROListValKROUnicodeString noNames;
    result = KROZUBClient::Checkin(ticket, actionURL, _ConnectionString1, noNames, noNames, source,
                                   _ConnectionString2, receipt, &monitor, nullptr,
                                   compress ? KROZUBClient::Compressed : KROZUBClient::Plain);
  }

  std::uint32_t t0 = request.t0;
  KROPLMxVVSHelperServices::HagForLogZUBCpu(t0, source, largeFile, false);

  request.result = result;
  // A store is recorded when it took streams, also when others of its check-in failed:
  // its receipt lists exactly those, so the caller learns their URLs (and can tell
  // which of its sources are safe to drop) instead of orphaning them.
  KROOmxArray<KROVVSUrl> storedTargets;
  const bool recorded = _storedTargets(receipt, storeTargets, storedTargets) || SUCCEEDED(result);
  if (SUCCEEDED(result))
    Channel().TraPrint("MassiveSend --> Checkin OK for store %s \n", storeName.ConvertToChar());
  if (recorded) {
    if (request.marshal) _buildMarshalledListOfVVSurls(receipt, storedTargets, largeFile ? 1 : 0);
    _fillVVSTransaction(request.storeNumber, storeName, receipt);
    ++request.storeNumber;
  }
  if (SUCCEEDED(result)) return;
  if (SUCCEEDED(request.firstFailure)) request.firstFailure = result;
  if (largeFile) {
    WriteXmlError("HandleLargeFileTransfer() has failed");
    Channel().TraPrint("KROPLMxVVSMassiveCopy::Send KROZUBClient::CheckinLargeFile failed ");
  } else {
    WriteXmlError("KROZUBClient::Checkin() has failed");
    Channel().TraPrint("KROPLMxVVSMassiveSend::Send --> Checkin FAILED ");
  }
}

bool KROPLMxVVSMassiveSend::_storedTargets(const KROUnicodeString& iReceipt,
                                           const KROOmxArray<KROVVSUrl>& iTargets,
                                           KROOmxArray<KROVVSUrl>& oStored) {
  std::vector<KROZUBCheckinReceipt::Entry> entries;
  KROZUBCheckinReceipt::Read(iReceipt.view(), entries);
  std::unordered_set<std::string> names;
  for (const KROZUBCheckinReceipt::Entry& entry : entries) names.insert(entry.name);
  for (const KROVVSUrl& target : iTargets) {
    KROUnicodeString name;
    if (SUCCEEDED(GetMarshalledZUBUrl(target, name)) && names.count(name.str()) != 0)
      oStored.Append(target);
  }
  return !oStored.IsEmpty();
}

HRESULT KROPLMxVVSMassiveSend::SplitUrlListByOrigin(const KROOmxArray<KROVVSUrl>& iFrom,
                                                    const KROOmxArray<KROVVSUrl>& iTo,
                                                    KROOmxArray<KROVVSUrl>& oLargeFileTo,
                                                    KROOmxArray<KROVVSUrl>& oOtherTo) {
  if (iFrom.Size() != iTo.Size()) return E_INVALIDARG;
  const int largeFileBefore = oLargeFileTo.Size();
  const int otherBefore = oOtherTo.Size();
  try {
    for (int k = 1; k <= iFrom.Size(); ++k) {
      if (KROVVSUrlLargeFile::IsLFInfoExist(iFrom[k]))
        oLargeFileTo.Append(iTo[k]);
      else
        oOtherTo.Append(iTo[k]);
    }
  } catch (...) {
    oLargeFileTo.Resize(largeFileBefore);
    oOtherTo.Resize(otherBefore);
    return KROResultFromCaughtException();
  }
  if (Channel().IsActive()) {
    Channel().TraPrint("KROPLMxVVSMassiveSend::SplitUrlListByOrigin Target URL list large file\n ");
    KROPLMxVVSUtility::DumpVVSURL(oLargeFileTo);
    Channel().TraPrint(
        "KROPLMxVVSMassiveSend::SplitUrlListByOrigin Target URL list no large file\n ");
    KROPLMxVVSUtility::DumpVVSURL(oOtherTo);
  }
  return S_OK;
}
