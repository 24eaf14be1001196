// Fuzzes the module's cuts of a vault URL text (format, unique identifier, quoted tokens)
// and the marshalled name of its body. Input: a URL text; when it does not read as a URL,
// it is taken as the body of a "zub" URL.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "KROFuzzSupport.h"
#include "KROPLMxVVSUtility.h"
#include "KROVVSUrl.h"

namespace {

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

void CheckFormat(KROVVSUrl& url, const std::string& text) {
  KROUnicodeString format;
  const HRESULT hr = KROPLMxVVSUtility::GetFormatInfoFromVVSURL(url, format);
  KRO_FUZZ_CHECK(hr == S_OK || hr == E_INVALIDARG);
  if (hr != S_OK) {
    KRO_FUZZ_CHECK(format.IsEmpty());
    return;
  }
  // The format is what lies between the second "(" and the next ",".
  const std::size_t p1 = text.find('(');
  const std::size_t p2 = text.find('(', p1 + 1);
  const std::size_t p3 = text.find(',', p2);
  KRO_FUZZ_CHECK(p3 != std::string::npos);
  KRO_FUZZ_CHECK(format.str() == text.substr(p2 + 1, p3 - p2 - 1));

  // An identifier of an "SDv1" descriptor starts with the physOID and this format.
  KROUnicodeString identifier("unchanged");
  const HRESULT id = GetUniqueIDFromZUBUrl(url, identifier);
  KRO_FUZZ_CHECK(id == S_OK || id == S_FALSE || id == E_FAIL);
  if (id != S_OK) {
    KRO_FUZZ_CHECK(identifier.str() == "unchanged");
    return;
  }
  const std::string prefix = text.substr(p1 + 1, 32) + "_" + format.str() + "_'";
  KRO_FUZZ_CHECK(identifier.str().compare(0, prefix.size(), prefix) == 0);
}

void CheckIdentifierWithoutMarks(const KROVVSUrl& url) {
  KROUnicodeString identifier("unchanged");
  const HRESULT hr = GetUniqueIDFromZUBUrl(url, identifier);
  KRO_FUZZ_CHECK(hr == S_OK || hr == S_FALSE || hr == E_INVALIDARG || hr == E_FAIL);
  if (hr != S_OK) KRO_FUZZ_CHECK(identifier.str() == "unchanged");
}

void CheckMarshalledName(const KROVVSUrl& url) {
  KROUnicodeString name("unchanged");
  const HRESULT hr = GetMarshalledZUBUrl(url, name);
  if (url.GetBody().IsEmpty()) {
    KRO_FUZZ_CHECK(hr == E_INVALIDARG && name.str() == "unchanged");
    return;
  }
  KRO_FUZZ_CHECK(hr == S_OK);
  // A file name on every system: at most 129 bytes of [A-Za-z0-9._-], not hidden, ending
  // in "_" and the body's 32 hex digits; the same for the same body.
  const std::string& n = name.str();
  KRO_FUZZ_CHECK(n.size() >= 33 && n.size() <= 129);
  KRO_FUZZ_CHECK(n.front() != '.');
  KRO_FUZZ_CHECK(std::all_of(n.begin(), n.end(), IsNameChar));
  KRO_FUZZ_CHECK(n[n.size() - 33] == '_');
  KRO_FUZZ_CHECK(std::all_of(n.end() - 32, n.end(), IsLowerHex));
  KROUnicodeString again;
  KRO_FUZZ_CHECK(GetMarshalledZUBUrl(url, again) == S_OK && again == name);
}

// A token read from a quote ends after a quote inside the text, and is never longer
// than what lies between the two quotes.
void CheckQuotedTokens(const std::string& text) {
  const KROUnicodeString unicode(text);
  std::vector<int> starts = {-1, 0, static_cast<int>(text.size()),
                             static_cast<int>(text.size()) + 1};
  for (std::size_t q = text.find('\''); q != std::string::npos && starts.size() < 16;
       q = text.find('\'', q + 1)) {
    starts.push_back(static_cast<int>(q));
  }
  for (const int pos : starts) {
    KROUnicodeString token;
    const int end = ReadQuotedToken(unicode, pos, &token);
    KRO_FUZZ_CHECK(end == ReadQuotedToken(unicode, pos, nullptr));
    if (end == -1) continue;
    KRO_FUZZ_CHECK(pos >= 0 && end >= pos + 2 && end <= static_cast<int>(text.size()));
    KRO_FUZZ_CHECK(text[static_cast<std::size_t>(pos)] == '\'' &&
                   text[static_cast<std::size_t>(end) - 1] == '\'');
    KRO_FUZZ_CHECK(token.GetLengthInChar() <= end - pos - 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = kro_fuzz::Text(data, size);
  KROVVSUrl url;
  if (url.FromString(KROUnicodeString(input)) != S_OK || !url.IsSet()) {
    url = KROVVSUrl("zub", KROOmxKeyString(), KROUnicodeString(input));
  }
  KROUnicodeString text;
  if (url.ConvertToString(text) != S_OK) return 0;  // no text form: nothing for the parsers

  CheckFormat(url, text.str());
  CheckIdentifierWithoutMarks(url);
  CheckMarshalledName(url);
  CheckQuotedTokens(text.str());
  return 0;
}
