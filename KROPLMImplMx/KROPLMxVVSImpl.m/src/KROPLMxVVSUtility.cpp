#include "KROPLMxVVSUtility.h"

#include "KROExceptionResult.h"
#include "KROPLMxTracing.h"
#include "KROPLMxVVSOutput.h"

HRESULT KROPLMxVVSUtility::GetFormatInfoFromVVSURL(KROVVSUrl& url, KROUnicodeString& format) {
  try {
    KROUnicodeString text;
    // A URL without a text form has no marks either; the searches below report it.
    url.ConvertToString(text);
    const int physOIDStart = text.SearchSubString("(", 0);
    if (physOIDStart < 0) {
      KROPLMxVVSWriteLine(
          "KROPLMxVVSUtility::GetFormatInfoFromVVSURL invalid VVSURL no physOID start");
      return E_INVALIDARG;
    }
    const int sdStart = text.SearchSubString("(", physOIDStart + 1);
    if (sdStart < 0) {
      KROPLMxVVSWriteLine("KROPLMxVVSUtility::GetFormatInfoFromVVSURL invalid VVSURL no SD start");
      return E_INVALIDARG;
    }
    const int formatEnd = text.SearchSubString(",", sdStart);
    if (formatEnd < 0) {
      KROPLMxVVSWriteLine("KROPLMxVVSUtility::GetFormatInfoFromVVSURL invalid VVSURL no formatEnd");
      return E_INVALIDARG;
    }
    format.Append(text.Extract(sdStart + 1, formatEnd - 1));
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

void KROPLMxVVSUtility::DumpVVSURL(const KROOmxArray<KROVVSUrl>& urls) {
  const KROTrace& channel = KROPLMxTracing::TraceOption;
  // Building every URL's text is wasted work when nobody reads the channel.
  if (!channel.IsActive()) return;
  try {
    const int count = urls.Size();
    channel.TraPrint("url nbr:%d\n", count);
    for (int i = 1; i <= count; ++i) {
      KROUnicodeString text;
      urls[i].ConvertToString(text);
      channel.TraPrint("url %d:%s \n", i, text.ConvertToChar());
    }
  } catch (...) {
    // A listing that cannot be built is only a missing trace.
  }
}
