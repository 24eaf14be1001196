// The free functions that cut a vault URL's text into the pieces the file-server client
// needs: the correlation identifier of an upload and the stream's marshalled name.
#include <utility>

#include "KROExceptionResult.h"
#include "KROPLMQLMarshallingFactory.h"
#include "KROPLMxVVSOutput.h"
#include "KROPLMxVVSUtility.h"

namespace {

constexpr char kQuote = '\'';
// Length of the physical object identifier that follows the first "(".
constexpr int kPhysOIDLength = 32;

}  // namespace

int ReadQuotedToken(const KROUnicodeString& text, int pos, KROUnicodeString* token) {
  // The token must open exactly at pos; a negative pos opens nothing.
  if (pos < 0 || text.CharAt(pos) != kQuote) return -1;
  int start = pos + 1;
  int quote = text.SearchSubString("'", start);
  if (quote < 0) return -1;
  while (text.CharAt(quote + 1) == kQuote) {
    // A doubled quote stands for one quote: keep the first, skip the second.
    if (token != nullptr) token->Append(text.Extract(start, quote));
    start = quote + 2;
    quote = text.SearchSubString("'", start);
    if (quote < 0) return -1;
  }
  if (token != nullptr) token->Append(text.Extract(start, quote - 1));
  return quote + 1;
}

HRESULT GetUniqueIDFromZUBUrl(const KROVVSUrl& url, KROUnicodeString& identifier) {
  try {
    KROUnicodeString text;
    url.ConvertToString(text);
    const int physOIDStart = text.SearchSubString("(", 0);
    if (physOIDStart < 0) {
      KROPLMxVVSWriteLine("GetUniqueIDFromZUBUrl no physOID start");
      return E_INVALIDARG;
    }
    // A shorter text leaves a shorter physOID: it is taken as it stands, never validated.
    const KROUnicodeString physOID = text.SubString(physOIDStart + 1, kPhysOIDLength);
    const int sdStart = text.SearchSubString("(", physOIDStart + 1);
    if (sdStart < 0) {
      KROPLMxVVSWriteLine("GetUniqueIDFromZUBUrl invalid VVSURL no SDV1 start");
      return E_INVALIDARG;
    }
    // Only the first tag in the text counts, wherever it stands.
    const int tag = text.SearchSubString("SDv1", 0);
    if (tag < 0 || tag + 4 != sdStart) return S_FALSE;

    const int formatEnd = text.SearchSubString(",", sdStart + 1);
    if (formatEnd < 0) return E_FAIL;
    const KROUnicodeString format = text.Extract(sdStart + 1, formatEnd - 1);

    KROUnicodeString field2;
    const int afterField2 = ReadQuotedToken(text, formatEnd + 1, &field2);
    if (afterField2 <= 0) return E_FAIL;
    // The character at afterField2 is the separator; fields 3 and 4 are not needed.
    const int field3End = text.SearchSubString(",", afterField2 + 1);
    if (field3End < 0) return E_FAIL;
    const int field4End = text.SearchSubString(",", field3End + 1);
    if (field4End < 0) return E_FAIL;
    const int afterField5 = ReadQuotedToken(text, field4End + 1, nullptr);
    if (afterField5 < 0) return E_FAIL;
    KROUnicodeString field6;
    const int afterField6 = ReadQuotedToken(text, afterField5 + 1, &field6);
    if (afterField6 <= afterField5) return E_FAIL;

    KROUnicodeString result = physOID;
    result += '_';
    result += format;
    result += "_'";
    result += field2;
    result += "'_";
    result += field6;
    identifier = std::move(result);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT GetMarshalledZUBUrl(const KROVVSUrl& url, KROUnicodeString& name) {
  KROUnicodeString scratch1;
  KROUnicodeString scratch2;
  return KROPLMQLMarshallingFactory::MarshallZUBUrl(url.GetBody(), scratch1, name, scratch2);
}
