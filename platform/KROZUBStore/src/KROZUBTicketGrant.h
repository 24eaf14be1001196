// KROZUBTicketGrant: what a ticket allows, and its text form.
//
// Text form: base64url(payload) "." hex(HMAC-SHA256(secret, payload)), where payload is
// the compact JSON object, keys in sorted order,
//   {"actionUrl":"file:///srv/main","expires":1700003600,"names":["a_0f..","b_1e.."],
//    "operation":"checkin","store":"Main","version":1}
// (operation "checkin", "checkout" or "remove").
// The MAC covers the exact payload bytes carried, so nothing has to be re-serialised to
// check it. Reading a ticket authenticates it with the secret of the store serving the
// action URL it is presented to (KROZUBStoreSecrets::ServingStore) before any of its claims
// is believed, and refuses it when it names another store. Reasons given back never
// hold a secret or ticket text. Values are plain data; the functions are thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBStoreService.h"

struct KROZUBTicketGrant {
  std::string store;
  std::string actionUrl;
  KROZUBOperation operation = KROZUBOperation::Checkin;
  std::unordered_set<std::string> names;
  std::int64_t expiresAt = 0;
  // Why the ticket was not admitted (KROZUBStoreService::Admit); when set, Allows refuses
  // everything with it.
  std::string refusal;

  // The signed text of a ticket for these values (store, action URL, operation, names in
  // the given order, expiry); empty when it cannot be made (a text that is not UTF-8, no
  // memory, a crypto failure).
  static std::string Encode(const std::string& store, const std::string& secret,
                            const std::string& actionUrl, KROZUBOperation operation,
                            const std::vector<KROUnicodeString>& names, std::int64_t expiresAt);
  // S_OK with grant filled when ticket is well formed, signed with the secret of the
  // store served at servingUrl, names that store and was issued for servingUrl;
  // E_ACCESSDENIED with the reason otherwise. Reads the store configuration and the
  // secret: a holder of many streams' work reads a ticket once and keeps the grant.
  static HRESULT Read(const KROUnicodeString& ticket, const KROUnicodeString& servingUrl,
                      KROZUBTicketGrant& grant, KROUnicodeString& reason);
  // The same for a store whose name and secret the caller holds (a store server's own
  // stores): the ticket must be signed with storeSecret, name storeName and be issued
  // for servingUrl. No configuration is read; an empty storeSecret refuses every ticket.
  static HRESULT Read(const KROUnicodeString& ticket, const KROUnicodeString& servingUrl,
                      const KROUnicodeString& storeName, const std::string& storeSecret,
                      KROZUBTicketGrant& grant, KROUnicodeString& reason);
  // S_OK when this grant (from Read) allows op on name at now; E_ACCESSDENIED with the
  // reason otherwise. A set lookup and two compares: cheap enough for every stream.
  HRESULT Allows(KROZUBOperation op, const KROUnicodeString& name, std::int64_t now,
                 KROUnicodeString& reason) const;
};
