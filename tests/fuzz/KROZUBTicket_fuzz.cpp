// Fuzzes ticket verification. The first input byte picks what the rest is:
//   0: a ticket text, as a client could send any;
//   1: a payload, signed here with the store's secret, so that the claims of an
//      authentic ticket are fuzzed too;
//   2: stream names (one a line) for a ticket issued here, then a change of one byte.
// Verification allows exactly what an authentic ticket says, nothing after any change to
// its text, and no refusal's reason quotes the secret or the ticket's MAC.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "KROFuzzSupport.h"
#include "KROZUBBase64Url.h"
#include "KROZUBTicket.h"

namespace {

constexpr const char* kStore = "FuzzStore";
constexpr const char* kSecret = "fuzz-store-secret-7d1c0b9a8f6e";
constexpr const char* kUrl = "file:///fuzz/store";
constexpr std::int64_t kNow = 1700000000;
constexpr std::size_t kMaxNames = 8;

std::string Sign(const std::string& payload) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const std::string secret = kSecret;
  KRO_FUZZ_CHECK(HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
                      reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), mac,
                      &length) != nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string ticket = KROZUBBase64Url::Encode(payload) + ".";
  for (unsigned int i = 0; i < length; ++i) {
    ticket += kHex[mac[i] >> 4];
    ticket += kHex[mac[i] & 0x0F];
  }
  return ticket;
}

HRESULT Verify(const std::string& ticket, const char* url, KROZUBOperation operation,
               const std::string& name, std::int64_t now) {
  KROUnicodeString reason;
  const HRESULT hr = KROZUBTicket::Verify(KROUnicodeString(ticket), KROUnicodeString(url),
                                          operation, KROUnicodeString(name), now, reason);
  KRO_FUZZ_CHECK(hr == S_OK || hr == E_ACCESSDENIED);
  if (hr == S_OK) return hr;
  KRO_FUZZ_CHECK(!reason.IsEmpty());
  KRO_FUZZ_CHECK(reason.str().find(kSecret) == std::string::npos);
  const std::size_t dot = ticket.rfind('.');
  if (dot != std::string::npos && ticket.size() - dot > 16) {
    KRO_FUZZ_CHECK(reason.str().find(ticket.substr(dot + 1)) == std::string::npos);
  }
  return hr;
}

// The names a ticket lists, once each in their order, as ListedNames must give them.
std::vector<std::string> Unique(const std::vector<std::string>& names) {
  std::vector<std::string> unique;
  for (const std::string& n : names) {
    if (std::find(unique.begin(), unique.end(), n) == unique.end()) unique.push_back(n);
  }
  return unique;
}

std::vector<std::string> Listed(const std::string& ticket, HRESULT& hr) {
  std::vector<KROUnicodeString> names;
  hr = KROZUBTicket::ListedNames(KROUnicodeString(ticket), names);
  std::vector<std::string> result;
  for (const KROUnicodeString& n : names) result.push_back(n.str());
  return result;
}

void AnyText(const std::string& ticket) {
  const HRESULT hr = Verify(ticket, kUrl, KROZUBOperation::Checkout, "name", kNow);
  HRESULT listed = S_OK;
  const std::vector<std::string> names = Listed(ticket, listed);
  KRO_FUZZ_CHECK(listed == S_OK || listed == E_ACCESSDENIED);
  if (listed == S_OK) KRO_FUZZ_CHECK(Unique(names) == names);
  if (hr == S_OK)
    KRO_FUZZ_CHECK(listed == S_OK && std::count(names.begin(), names.end(), "name") == 1);
}

// An authentic ticket allows a request only when every claim says so.
void SignedPayload(const std::string& payload) {
  const std::string ticket = Sign(payload);
  const nlohmann::json claims = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  for (const KROZUBOperation operation :
       {KROZUBOperation::Checkin, KROZUBOperation::Checkout, KROZUBOperation::Remove}) {
    const std::string name = "a_0123";
    if (Verify(ticket, kUrl, operation, name, kNow) != S_OK) continue;
    KRO_FUZZ_CHECK(claims.is_object());
    KRO_FUZZ_CHECK(claims.value("version", nlohmann::json()) == 1);
    KRO_FUZZ_CHECK(claims.value("store", nlohmann::json()) == kStore);
    KRO_FUZZ_CHECK(claims.value("actionUrl", nlohmann::json()) == kUrl);
    KRO_FUZZ_CHECK(claims.value("operation", nlohmann::json()) == KROZUBOperationName(operation));
    const nlohmann::json expires = claims.value("expires", nlohmann::json());
    KRO_FUZZ_CHECK(expires.is_number_integer());
    KRO_FUZZ_CHECK(expires.is_number_unsigned()
                       ? expires.get<std::uint64_t>() > static_cast<std::uint64_t>(kNow)
                       : expires.get<std::int64_t>() > kNow);
    const nlohmann::json names = claims.value("names", nlohmann::json());
    KRO_FUZZ_CHECK(names.is_array() && std::find(names.begin(), names.end(), name) != names.end());
  }
  AnyText(ticket);
}

// A ticket issued here allows its own names until it expires, and nothing once any
// byte of its text is changed.
void IssuedThenChanged(const std::string& input) {
  if (input.size() < 4) return;
  const std::int64_t expires = kNow + static_cast<std::int8_t>(input[0]);
  const std::size_t at =
      static_cast<unsigned char>(input[1]) * 256u + static_cast<unsigned char>(input[2]);
  const char change = static_cast<char>(input[3]);
  std::vector<std::string> names;
  std::vector<KROUnicodeString> issuedNames;
  std::size_t start = 4;
  while (start <= input.size() && names.size() < kMaxNames) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    names.push_back(input.substr(start, end - start));
    issuedNames.emplace_back(names.back());
    start = end + 1;
  }
  const std::string ticket =
      KROZUBTicket::Issue(KROUnicodeString(kStore), kSecret, KROUnicodeString(kUrl),
                          KROZUBOperation::Checkin, issuedNames, expires)
          .str();
  if (ticket.empty()) return;  // a name that is not UTF-8: no ticket is made

  HRESULT listed = E_FAIL;
  KRO_FUZZ_CHECK(Listed(ticket, listed) == Unique(names) && listed == S_OK);
  for (const std::string& name : names) {
    KRO_FUZZ_CHECK((Verify(ticket, kUrl, KROZUBOperation::Checkin, name, kNow) == S_OK) ==
                   (expires > kNow));
    KRO_FUZZ_CHECK(Verify(ticket, kUrl, KROZUBOperation::Checkout, name, kNow) == E_ACCESSDENIED);
    KRO_FUZZ_CHECK(Verify(ticket, "file:///fuzz/other", KROZUBOperation::Checkin, name, kNow) ==
                   E_ACCESSDENIED);
    KRO_FUZZ_CHECK(Verify(ticket, kUrl, KROZUBOperation::Checkin, name, expires) == E_ACCESSDENIED);
  }
  if (std::find(names.begin(), names.end(), "unlisted") == names.end()) {
    KRO_FUZZ_CHECK(Verify(ticket, kUrl, KROZUBOperation::Checkin, "unlisted", kNow) ==
                   E_ACCESSDENIED);
  }

  std::string changed = ticket;
  changed[at % changed.size()] = change;
  if (changed != ticket) {
    KRO_FUZZ_CHECK(Verify(changed, kUrl, KROZUBOperation::Checkin, names.front(), kNow - 1000) ==
                   E_ACCESSDENIED);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    // The store is configured in a settings folder of the harness's own, its secret
    // comes from the environment: nothing of the user running the fuzzer is read.
    const auto settings = kro_fuzz::PrivateDir() / "settings";
    std::filesystem::create_directories(settings);
    kro_fuzz::WriteFile(settings / "Stores.json", std::string(R"({"stores": [{"name": ")") +
                                                      kStore + R"(", "actionUrl": ")" + kUrl +
                                                      R"("}]})");
    ::setenv("KRO_SETTINGS_DIR", settings.c_str(), 1);
    ::setenv("KRO_DATA_DIR", (kro_fuzz::PrivateDir() / "data").c_str(), 1);
    ::setenv((std::string("KRO_STORE_SECRET_") + kStore).c_str(), kSecret, 1);
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  const std::string rest = kro_fuzz::Text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: AnyText(rest); break;
    case 1: SignedPayload(rest); break;
    default: IssuedThenChanged(rest); break;
  }
  return 0;
}
