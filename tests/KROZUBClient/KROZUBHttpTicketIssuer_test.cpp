// Tickets of store servers come from the server, asked for with this host's credential;
// without a credential nothing is sent and the reason says where one is looked for.
#include <nlohmann/json.hpp>

#include "KROScriptedHttpPeer.h"
#include "KROThreadError.h"
#include "KROZUBStoreTestSupport.h"
#include "KROZUBTicketIssuers.h"

namespace {

using kro_test::ScriptedHttpPeer;
using testing::HasSubstr;

// The tests ask an issuer for tickets while a scripted peer plays the server and records the
// requests it gets. The peer looks only at the authorization header, giving one fixed ticket for
// the expected bearer value and a 401 for anything else. Each test sets or clears the credential
// variable after building this struct, so the issuer has to read it when it is used, not when it
// is made.
struct Issuing {
  kro_store_test::IsolatedStores isolated;
  ScriptedHttpPeer peer{[](const ScriptedHttpPeer::Seen& seen, std::size_t) {
    if (seen.Header("authorization") != "Bearer ws9:from-env") {
      return ScriptedHttpPeer::Error(401, "0x80040207", "unknown host");
    }
    return ScriptedHttpPeer::Reply{200, {}, R"({"ticket":"issued.by-server"})"};
  }};
  // Must stay below peer: members are initialised in order of declaration, and this one needs the
  // peer's origin.
  KROZUBTicketStore store{KROUnicodeString("Main"),
                          KROUnicodeString(peer.Origin() + "/stores/Main"), false};
  std::shared_ptr<KROZUBTicketIssuer> issuer;
  // Writes the configuration before asking for the issuer of that URL. It holds no credential
  // entry, which leaves the environment as the only source, and zero retries keep one Issue to one
  // request.
  Issuing() {
    isolated.WriteStores(R"({"stores": [{"name": "Main", "actionUrl": ")" + store.actionUrl.str() +
                         R"("}], "network": {"retries": 0}})");
    EXPECT_HR(S_OK, KROZUBTicketIssuers::For(store.actionUrl, issuer));
  }
};

TEST(KROZUBHttpTicketIssuer, WithoutACredentialNothingIsSent) {
  Issuing issuing;
  // Unsets the variable for this test, even if the machine running it has one.
  kro_test::ScopedEnv none("KRO_STORE_CREDENTIAL", std::nullopt);
  EXPECT_HR(E_FAIL, issuing.issuer->CheckIssuable(issuing.store));
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("KRO_STORE_CREDENTIAL"));
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("\"credential\""));
  KROUnicodeString ticket;
  EXPECT_HR(E_FAIL, issuing.issuer->Issue(issuing.store, KROZUBOperation::Checkin, {}, 1, ticket));
  EXPECT_TRUE(ticket.IsEmpty());
  // Counts connections rather than requests, so even an idle connect would fail the test.
  EXPECT_EQ(0u, issuing.peer.Connections());
}

TEST(KROZUBHttpTicketIssuer, EveryOperationIsAskedForByItsName) {
  Issuing issuing;
  kro_test::ScopedEnv credential("KRO_STORE_CREDENTIAL", "ws9:from-env");
  const std::pair<KROZUBOperation, const char*> operations[] = {
      {KROZUBOperation::Checkin, "checkin"},
      {KROZUBOperation::Checkout, "checkout"},
      {KROZUBOperation::Remove, "remove"}};
  for (const auto& [operation, name] : operations) {
    KROUnicodeString ticket;
    ASSERT_HR(S_OK, issuing.issuer->Issue(issuing.store, operation, {KROUnicodeString("a_1")},
                                          1700000000, ticket));
    // The peer keeps the requests of all rounds, so the last one belongs to the current operation.
    EXPECT_EQ(name, nlohmann::json::parse(issuing.peer.Requests().back().body)["operation"]);
  }
}

TEST(KROZUBHttpTicketIssuer, TheServerIssuesWithTheCredentialOfTheEnvironment) {
  Issuing issuing;
  kro_test::ScopedEnv credential("KRO_STORE_CREDENTIAL", "ws9:from-env");
  EXPECT_HR(S_OK, issuing.issuer->CheckIssuable(issuing.store));
  // CheckIssuable answers locally, without contacting the server.
  EXPECT_EQ(0u, issuing.peer.Connections());
  KROUnicodeString ticket;
  ASSERT_HR(S_OK, issuing.issuer->Issue(issuing.store, KROZUBOperation::Checkout,
                                        {KROUnicodeString("a_1"), KROUnicodeString("b_2")},
                                        1700000000, ticket));
  EXPECT_EQ("issued.by-server", ticket.str());
  const auto requests = issuing.peer.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("/stores/Main/tickets", requests[0].target);
  // Both sides are parsed, so key order and spacing do not matter.
  EXPECT_EQ(nlohmann::json::parse(
                R"({"operation":"checkout","names":["a_1","b_2"],"expires":1700000000})"),
            nlohmann::json::parse(requests[0].body));

  // Replaces the credential for the rest of the test; the same issuer must now send the new value
  // and be refused.
  kro_test::ScopedEnv unknown("KRO_STORE_CREDENTIAL", "ws9:other");
  EXPECT_HR(KRO_E_ZUB_AUTHENTICATION,
            issuing.issuer->Issue(issuing.store, KROZUBOperation::Checkin, {}, 1, ticket));
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("unknown host"));
  EXPECT_THAT(KROThreadError::Text().str(), testing::Not(HasSubstr("ws9:other")));
  EXPECT_EQ("issued.by-server", ticket.str()) << "untouched on failure";

  // The URL belongs to Main, so the same address under another store name is rejected.
  const KROZUBTicketStore elsewhere{KROUnicodeString("Other"), issuing.store.actionUrl, false};
  EXPECT_HR(E_INVALIDARG, issuing.issuer->CheckIssuable(elsewhere));
}

}  // namespace
