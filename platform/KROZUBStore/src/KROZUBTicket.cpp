/*
 * Offers ticket operations on plain values on top of KROZUBTicketGrant. Issue makes the signed
 * text, and Verify reads a ticket and asks the resulting grant about one stream. ListedNames
 * decodes the payload by itself and does not check the MAC, so its result tells what a ticket
 * lists, not that the ticket is valid.
 */
#include "KROZUBTicket.h"

#include <new>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "KROZUBBase64Url.h"
#include "KROZUBTicketGrant.h"

KROUnicodeString KROZUBTicket::Issue(const KROUnicodeString& storeName, const std::string& secret,
                                     const KROUnicodeString& actionUrl, KROZUBOperation operation,
                                     const std::vector<KROUnicodeString>& names,
                                     std::int64_t expiresAt) {
  try {
    // Encode reports failure as an empty text, and an exception here gives the same, so callers
    // have one case to test.
    return KROUnicodeString(KROZUBTicketGrant::Encode(storeName.str(), secret, actionUrl.str(),
                                                      operation, names, expiresAt));
  } catch (...) {
    return {};
  }
}

HRESULT KROZUBTicket::Verify(const KROUnicodeString& ticket, const KROUnicodeString& actionUrl,
                             KROZUBOperation operation, const KROUnicodeString& name,
                             std::int64_t now, KROUnicodeString& reason) {
  KROZUBTicketGrant grant;
  const HRESULT hr = KROZUBTicketGrant::Read(ticket, actionUrl, grant, reason);
  if (FAILED(hr)) return hr;
  return grant.Allows(operation, name, now, reason);
}

HRESULT KROZUBTicket::ListedNames(const KROUnicodeString& ticket,
                                  std::vector<KROUnicodeString>& names) {
  try {
    // The grant keeps the names as a set; a checkout wants them in the order issued.
    const std::string_view text = ticket.view();
    // The base64url alphabet has no '.', so the last one separates payload and MAC.
    const std::size_t dot = text.rfind('.');
    std::string payloadText;
    if (dot == std::string_view::npos ||
        !KROZUBBase64Url::Decode(text.substr(0, dot), payloadText)) {
      return E_ACCESSDENIED;
    }
    // With exceptions turned off, bad JSON gives a discarded value, which is_object() rejects.
    const nlohmann::json payload = nlohmann::json::parse(payloadText, nullptr, false);
    if (!payload.is_object()) return E_ACCESSDENIED;
    const auto listed = payload.find("names");
    if (listed == payload.end() || !listed->is_array()) return E_ACCESSDENIED;
    std::vector<KROUnicodeString> found;
    std::unordered_set<std::string> seen;
    for (const auto& name : *listed) {
      if (!name.is_string()) return E_ACCESSDENIED;
      std::string value = name.get<std::string>();
      // Keeps the first occurrence of a name: b, a, b gives b, a.
      if (seen.insert(value).second) found.emplace_back(std::move(value));
    }
    names = std::move(found);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_ACCESSDENIED;
  }
}
