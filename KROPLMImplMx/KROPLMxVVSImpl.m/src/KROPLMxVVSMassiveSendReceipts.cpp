// The transaction values of a massive send: each successful store's name and receipt,
// and the marshalled URL list that receipts carry.
#include "KROPLMxTracing.h"
#include "KROPLMxVVSLoadSettings.h"
#include "KROPLMxVVSMassiveSend.h"

void KROPLMxVVSMassiveSend::_buildMarshalledListOfVVSurls(KROUnicodeString& ioList,
                                                          const KROOmxArray<KROVVSUrl>& iToUrls,
                                                          unsigned char iLargeFile) {
  if (KROPLMxVVSLoadSettings::NoLighteningSave()) return;
  if (iLargeFile == 1) ioList.Append("Protocol=largefile");
  ioList.Append("VVSurls=[");
  const int count = iToUrls.Size();
  for (int k = 1; k <= count; ++k) {
    // The texts go in unchanged and unescaped; a URL that cannot be written adds what
    // the conversion left, and the separators stay in place.
    iToUrls[k].ConvertToString(ioList);
    if (k != count) ioList.Append("|");
  }
  ioList.Append("]");
}

void KROPLMxVVSMassiveSend::_fillVVSTransaction(int iStoreNumber, KROUnicodeString& iStoreName,
                                                KROUnicodeString& iReceipt) {
  KROUnicodeString number;
  number.BuildFromNum(iStoreNumber, "%d");
  _setValue("store_" + number + "_name", iStoreName);
  _setValue("store_" + number + "_receipt", iReceipt);
  KROPLMxTracing::TraceOption.TraPrint(
      "KROPLMxVVSMassiveSend::_fillVVSTransaction VVSTransaction OK\n ");
}

void KROPLMxVVSMassiveSend::_setValue(const KROUnicodeString& key, const KROUnicodeString& value) {
  if (_Transaction != nullptr) _Transaction->SetTransactionValue(key, value);
}
