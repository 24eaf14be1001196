/*
 * Writes signed tickets and turns them back into grants. Both Read overloads go through ReadTicket
 * and differ only in the callback that supplies the serving store's name and secret. ReadTicket
 * settles the form first, then the MAC, then the claims, and fills the grant last. After that
 * Allows answers for single streams from the grant alone, without the secret. Encode and
 * ReadTicket must agree on the fields, the version and the MAC, or issued tickets stop being
 * readable.
 */
#include "KROZUBTicketGrant.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <functional>
#include <new>
#include <nlohmann/json.hpp>

#include "KROHex.h"
#include "KROZUBBase64Url.h"
#include "KROZUBStoreSecrets.h"

namespace {
// Written by Encode and compared by ReadTicket, so raising it makes tickets issued before the
// change malformed.
constexpr int kVersion = 1;
// The size of a SHA-256 result in bytes; it takes 64 hex digits in the ticket.
constexpr std::size_t kMacSize = 32;
// A ticket lists every stream of one store's share of a request; this is far beyond any
// real one and keeps a hostile text from costing unbounded memory.
constexpr std::size_t kMaxTicketLength = 64u * 1024 * 1024;

// The contents of mac count only when this returns true, that is, when HMAC succeeded and wrote
// exactly kMacSize bytes.
bool Mac(const std::string& secret, const std::string& payload,
         std::array<unsigned char, kMacSize>& mac) {
  unsigned int length = 0;
  const unsigned char* done = HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
                                   reinterpret_cast<const unsigned char*>(payload.data()),
                                   payload.size(), mac.data(), &length);
  return done != nullptr && length == kMacSize;
}

HRESULT Refuse(KROUnicodeString& reason, const std::string& text) {
  reason = KROUnicodeString(text);
  return E_ACCESSDENIED;
}
}  // namespace

std::string KROZUBTicketGrant::Encode(const std::string& store, const std::string& secret,
                                      const std::string& actionUrl, KROZUBOperation operation,
                                      const std::vector<KROUnicodeString>& names,
                                      std::int64_t expiresAt) {
  try {
    nlohmann::json list = nlohmann::json::array();
    // Order and repeats are kept as given; KROZUBTicket::ListedNames depends on the order.
    for (const KROUnicodeString& name : names) list.push_back(name.str());
    const nlohmann::json payload = {
        {"version", kVersion},      {"store", store},
        {"actionUrl", actionUrl},   {"operation", KROZUBOperationName(operation)},
        {"names", std::move(list)}, {"expires", expiresAt}};
    const std::string text = payload.dump();  // keys sorted: one text per content
    std::array<unsigned char, kMacSize> mac{};
    // HMAC would accept an empty key, so a store without a secret has to be stopped explicitly.
    if (secret.empty() || !Mac(secret, text, mac)) return {};
    std::string ticket = KROZUBBase64Url::Encode(text);
    ticket += '.';
    KROHex::Append(ticket, mac.data(), mac.size(), KROHexCase::Lower);
    OPENSSL_cleanse(mac.data(), mac.size());
    return ticket;
  } catch (...) {
    return {};  // invalid UTF-8 in a value, or no memory: no ticket
  }
}

namespace {
// Gives the serving store's name and secret, or false with the refusal in the reason.
using ServingKey = std::function<bool(KROUnicodeString&, std::string&, KROUnicodeString&)>;

// Reads ticket for the store at servingUrl; servingKey gives that store's name and secret
// once the ticket is known to be well formed, so a malformed text is refused before any
// secret is read.
HRESULT ReadTicket(const KROUnicodeString& ticket, const KROUnicodeString& servingUrl,
                   const ServingKey& servingKey, KROZUBTicketGrant& grant,
                   KROUnicodeString& reason) {
  try {
    const std::string_view text = ticket.view();
    if (text.empty()) return Refuse(reason, "no ticket was given");
    const std::size_t dot = text.rfind('.');
    std::string payloadText;
    std::array<unsigned char, kMacSize> given{};
    // The length is tested first, so an oversized text is refused before anything is decoded. Only
    // lower-case hex is accepted, matching what Encode writes.
    if (text.size() > kMaxTicketLength || dot == std::string_view::npos ||
        !KROHex::Decode(text.substr(dot + 1), given.data(), given.size(),
                        KROHexAccept::LowerOnly) ||
        !KROZUBBase64Url::Decode(text.substr(0, dot), payloadText)) {
      return Refuse(reason, "the ticket is malformed");
    }
    const nlohmann::json payload = nlohmann::json::parse(payloadText, nullptr, false);
    // Gives end() for a payload that is not an object, so all six lookups can be made before the
    // one test below.
    const auto field = [&](const char* key) {
      return payload.is_object() ? payload.find(key) : payload.end();
    };
    const auto version = field("version"), store = field("store"), url = field("actionUrl"),
               operation = field("operation"), names = field("names"), expires = field("expires");
    const auto end = payload.end();
    // The type tests here are what let the later get calls run without checks of their own. The
    // names inside the array are tested one by one further down.
    if (!payload.is_object() || version == end || *version != kVersion || store == end ||
        !store->is_string() || url == end || !url->is_string() || operation == end ||
        !operation->is_string() || names == end || !names->is_array() || expires == end ||
        !expires->is_number_integer()) {
      return Refuse(reason, "the ticket is malformed");
    }
    // The serving store's own secret, never the one of the store the ticket claims: a
    // store's secret must not open any other store.
    KROUnicodeString serving;
    std::string secret;
    // On failure the callback has already put its refusal in reason.
    if (!servingKey(serving, secret, reason)) return E_ACCESSDENIED;
    std::array<unsigned char, kMacSize> expected{};
    const bool computed = Mac(secret, payloadText, expected);
    // Wiped before the result is looked at, so each return below leaves no secret in this buffer.
    OPENSSL_cleanse(secret.data(), secret.size());
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how
    // much of a guessed MAC was right.
    if (!computed || CRYPTO_memcmp(expected.data(), given.data(), kMacSize) != 0) {
      return Refuse(reason, "the ticket's signature is not valid");
    }
    const std::string storeName = store->get<std::string>();
    if (storeName != serving.str()) {
      // Signed with this store's secret yet naming another: refused all the same.
      return Refuse(reason, "the ticket names another store than \"" + serving.str() + "\"");
    }

    if (url->get<std::string>() != servingUrl.str()) {
      return Refuse(reason, "the ticket was issued for another store than " + servingUrl.str());
    }

    // Collected in a local value, so a refusal from here on leaves the caller's grant unchanged.
    KROZUBTicketGrant read;
    if (!KROZUBOperationFromName(operation->get<std::string>(), read.operation)) {
      return Refuse(reason, "the ticket is malformed");
    }
    for (const auto& name : *names) {
      if (!name.is_string()) return Refuse(reason, "the ticket is malformed");
      // The set drops repeats and order, which the lookup in Allows does not need.
      read.names.insert(name.get<std::string>());
    }
    read.store = storeName;
    read.actionUrl = url->get<std::string>();
    read.expiresAt = expires->get<std::int64_t>();
    grant = std::move(read);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return Refuse(reason, "the ticket could not be read (out of memory)");
  } catch (...) {
    return Refuse(reason, "the ticket is malformed");
  }
}
}  // namespace

HRESULT KROZUBTicketGrant::Read(const KROUnicodeString& ticket, const KROUnicodeString& servingUrl,
                                KROZUBTicketGrant& grant, KROUnicodeString& reason) {
  // Called by ReadTicket during this call only, so capturing servingUrl by reference is enough.
  // Refuse is used here for its text; its result is dropped because the callback answers with a
  // bool.
  const auto configured = [&](KROUnicodeString& serving, std::string& secret,
                              KROUnicodeString& why) {
    if (FAILED(KROZUBStoreSecrets::ServingStore(servingUrl, serving))) {
      Refuse(why,
             "no store is configured at " + servingUrl.str() + ", so no ticket is valid there");
      return false;
    }
    if (FAILED(KROZUBStoreSecrets::Get(serving, false, secret))) {
      Refuse(why, "store \"" + serving.str() + "\" has no secret here");
      return false;
    }
    return true;
  };
  return ReadTicket(ticket, servingUrl, configured, grant, reason);
}

HRESULT KROZUBTicketGrant::Read(const KROUnicodeString& ticket, const KROUnicodeString& servingUrl,
                                const KROUnicodeString& storeName, const std::string& storeSecret,
                                KROZUBTicketGrant& grant, KROUnicodeString& reason) {
  const auto held = [&](KROUnicodeString& serving, std::string& secret, KROUnicodeString& why) {
    // Mac would compute a value for an empty key too, so the refusal has to come before it.
    if (storeSecret.empty()) {
      Refuse(why, "store \"" + storeName.str() + "\" has no secret here");
      return false;
    }
    serving = storeName;
    // This must be a copy: ReadTicket wipes the string it receives, and the caller's secret has to
    // survive for the next ticket.
    secret = storeSecret;
    return true;
  };
  return ReadTicket(ticket, servingUrl, held, grant, reason);
}

HRESULT KROZUBTicketGrant::Allows(KROZUBOperation op, const KROUnicodeString& name,
                                  std::int64_t now, KROUnicodeString& reason) const {
  try {
    // Tested first because a grant that was not admitted may still hold default values, and the
    // tests below would then give a misleading reason.
    if (!refusal.empty()) return Refuse(reason, refusal);
    if (op != operation) {
      return Refuse(reason, std::string("the ticket does not allow ") + KROZUBOperationWords(op));
    }
    // The expiry second itself is already too late: with expiresAt 1700003600, a now of 1700003599
    // passes and 1700003600 is refused.
    if (now >= expiresAt) return Refuse(reason, "the ticket has expired");
    if (names.find(name.str()) == names.end()) {
      return Refuse(reason, "the ticket does not cover stream " + name.str());
    }
    return S_OK;
  } catch (...) {
    // A failure while building the text still refuses the stream, just without a reason.
    reason.Clear();
    return E_ACCESSDENIED;
  }
}
