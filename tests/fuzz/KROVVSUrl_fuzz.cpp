// Fuzzes the text form of vault URLs: a text that reads as a URL prints back (when the
// URL has a text form at all) to a text that reads as the same URL, and so does a URL
// made from any three parts. Input: a URL text; the three parts are the input cut at its
// first two 0xFF bytes.
#include <cstdint>
#include <string>

#include "KROFuzzSupport.h"
#include "KROVVSUrl.h"

namespace {

// Whatever the text form refuses, what it writes must read back as the URL itself.
void CheckPrintsBack(const KROVVSUrl& url) {
  KROUnicodeString text("kept");
  const HRESULT hr = url.ConvertToString(text);
  if (!url.IsSet()) {
    KRO_FUZZ_CHECK(hr == E_FAIL && text.str() == "kept");
    return;
  }
  if (FAILED(hr)) {
    KRO_FUZZ_CHECK(hr == E_INVALIDARG && text.str() == "kept");
    return;
  }
  KRO_FUZZ_CHECK(hr == S_OK && text.str().compare(0, 4, "kept") == 0);
  const KROUnicodeString printed(text.view().substr(4));
  KRO_FUZZ_CHECK(url.ToUnicodeString() == printed);
  KROVVSUrl back;
  KRO_FUZZ_CHECK(back.FromString(printed) == S_OK);
  KRO_FUZZ_CHECK(back == url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = kro_fuzz::Text(data, size);

  KROVVSUrl parsed(KROOmxKeyString("untouched"), KROOmxKeyString(), KROUnicodeString());
  const KROVVSUrl before = parsed;
  const HRESULT hr = parsed.FromString(KROUnicodeString(input));
  KRO_FUZZ_CHECK(hr == S_OK || hr == E_INVALIDARG);
  if (hr == S_OK) {
    if (input.empty()) KRO_FUZZ_CHECK(!parsed.IsSet());
    CheckPrintsBack(parsed);
  } else {
    KRO_FUZZ_CHECK(parsed == before);
  }

  const std::size_t cut1 = input.find('\xFF');
  const std::size_t cut2 = cut1 == std::string::npos ? cut1 : input.find('\xFF', cut1 + 1);
  if (cut2 != std::string::npos) {
    const KROVVSUrl made(KROOmxKeyString(KROUnicodeString(input.substr(0, cut1))),
                         KROOmxKeyString(KROUnicodeString(input.substr(cut1 + 1, cut2 - cut1 - 1))),
                         KROUnicodeString(input.substr(cut2 + 1)));
    CheckPrintsBack(made);
  }
  return 0;
}
