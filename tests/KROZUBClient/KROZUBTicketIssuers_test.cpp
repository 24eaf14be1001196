// Ticket issuers: which issuer serves an action URL, and what the in-process issuer
// signs and refuses.
#include "KROZUBTicketIssuers.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "KROThreadError.h"
#include "KROZUBStoreTestSupport.h"
#include "KROZUBTicket.h"

namespace {

using kro_test::ScopedEnv;

// One row of the table: the URL handed to For and the HRESULT it must give. The label becomes the
// suffix of the test's name, so it must be unique and made only of characters GoogleTest allows in
// names.
struct ServedCase {
  const char* label;
  const char* url;
  HRESULT expected;
};

class IssuerFor : public testing::TestWithParam<ServedCase> {};

// Only URLs a store backend serves here get the in-process issuer; any other is refused
// with its reason, so a ticket is never made for a store nobody can reach.
TEST_P(IssuerFor, ServesOnlyUrlsAStoreServes) {
  // It starts null, so the check below also shows that a refusal leaves the caller without an
  // issuer.
  std::shared_ptr<KROZUBTicketIssuer> issuer;
  const HRESULT hr = KROZUBTicketIssuers::For(KROUnicodeString(GetParam().url), issuer);
  EXPECT_HR(GetParam().expected, hr);
  EXPECT_EQ(SUCCEEDED(hr), issuer != nullptr);
  if (FAILED(hr)) {
    EXPECT_THAT(KROThreadError::Text().str(), testing::HasSubstr(GetParam().url));
  }
}

// A known scheme is not enough: "file:relative" has the scheme of the first row, yet is refused
// because its path is not absolute.
INSTANTIATE_TEST_SUITE_P(
    , IssuerFor,
    testing::Values(ServedCase{"LocalFolder", "file:///srv/store", S_OK},
                    ServedCase{"RelativeFolder", "file:relative", E_INVALIDARG},
                    ServedCase{"UnknownScheme", "ftp://host/store", E_INVALIDARG},
                    ServedCase{"NoScheme", "/srv/store", E_INVALIDARG}),
    [](const testing::TestParamInfo<ServedCase>& param) { return std::string(param.param.label); });

// A stub that ignores its arguments and gives "fixed" for any request. The registry test compares
// only its address, so its tickets are not looked at.
class FixedIssuer final : public KROZUBTicketIssuer {
 public:
  HRESULT Issue(const KROZUBTicketStore&, KROZUBOperation, const std::vector<KROUnicodeString>&,
                std::int64_t, KROUnicodeString& ticket) override {
    ticket = KROUnicodeString("fixed");
    return S_OK;
  }
  HRESULT CheckIssuable(const KROZUBTicketStore&) override { return S_OK; }
};

// A registered scheme is served by its own issuer, and keeps it.
TEST(KROZUBTicketIssuersRegistry, ARegisteredSchemeKeepsItsIssuer) {
  const auto fixed = std::make_shared<FixedIssuer>();
  ASSERT_HR(S_OK, KROZUBTicketIssuers::Register("issuer-test", fixed));
  // Three registrations are refused, each for one reason: the scheme is taken, the scheme is
  // empty, the issuer is null.
  EXPECT_HR(E_INVALIDARG,
            KROZUBTicketIssuers::Register("issuer-test", std::make_shared<FixedIssuer>()));
  EXPECT_HR(E_INVALIDARG, KROZUBTicketIssuers::Register("", std::make_shared<FixedIssuer>()));
  EXPECT_HR(E_INVALIDARG, KROZUBTicketIssuers::Register("issuer-null", nullptr));
  std::shared_ptr<KROZUBTicketIssuer> issuer;
  // Registered in lower case and asked for in mixed case: the scheme matches without regard to
  // case. The same pointer coming back shows that the refused second registration did not replace
  // the first.
  ASSERT_HR(S_OK, KROZUBTicketIssuers::For(KROUnicodeString("Issuer-Test://server/store"), issuer));
  EXPECT_EQ(fixed, issuer);
}

// The issuer comes through For, as a caller would get it. The URL in SetUp only selects by its
// scheme; the store to sign for is passed with each call.
struct InProcessIssuerTest : testing::Test {
  kro_store_test::IsolatedStores isolated;
  std::shared_ptr<KROZUBTicketIssuer> issuer;
  void SetUp() override {
    ASSERT_HR(S_OK, KROZUBTicketIssuers::For(KROUnicodeString("file:///any"), issuer));
  }
};

// The ticket is signed with the store's secret: the store accepts it for exactly what
// was asked.
TEST_F(InProcessIssuerTest, IssuesTicketsTheStoreAccepts) {
  // The variable's name ends in the store's name, and it must be set before Issue looks for the
  // secret.
  ScopedEnv secret("KRO_STORE_SECRET_Main", "main-secret");
  const KROUnicodeString url(isolated.Configure("Main", isolated.data.path() / "main"));
  const KROZUBTicketStore store{KROUnicodeString("Main"), url, false};
  KROUnicodeString ticket;
  // The ticket runs for 60 seconds, so the time read just after it still lies within its life and
  // expiry plays no part in the checks below.
  ASSERT_HR(S_OK, issuer->Issue(store, KROZUBOperation::Checkout, {KROUnicodeString("a.bin")},
                                std::time(nullptr) + 60, ticket));
  KROUnicodeString reason;
  const std::int64_t now = std::time(nullptr);
  EXPECT_HR(S_OK, KROZUBTicket::Verify(ticket, url, KROZUBOperation::Checkout,
                                       KROUnicodeString("a.bin"), now, reason))
      << reason.str();
  // Each of the two refusals changes one thing from the accepted call, first the operation and
  // then the stream's name, so each is shown to be bound by the ticket.
  EXPECT_HR(E_ACCESSDENIED, KROZUBTicket::Verify(ticket, url, KROZUBOperation::Checkin,
                                                 KROUnicodeString("a.bin"), now, reason));
  EXPECT_HR(E_ACCESSDENIED, KROZUBTicket::Verify(ticket, url, KROZUBOperation::Checkout,
                                                 KROUnicodeString("b.bin"), now, reason));
}

// A configured store needs a configured secret; an embedded store's is made at its first
// ticket, never by the check.
TEST_F(InProcessIssuerTest, OnlyEmbeddedStoresGetASecretMade) {
  const KROUnicodeString url(isolated.Configure("NoKey", isolated.data.path() / "nokey"));
  const KROZUBTicketStore configured{KROUnicodeString("NoKey"), url, false};
  EXPECT_HR(E_FAIL, issuer->CheckIssuable(configured));
  // The error names the variable to set, which tells whoever runs the store what is lacking.
  EXPECT_THAT(KROThreadError::Text().str(), testing::HasSubstr("KRO_STORE_SECRET_NoKey"));
  // Filled beforehand, to show that a failing Issue leaves the caller's ticket as it was.
  KROUnicodeString ticket("untouched");
  EXPECT_HR(E_FAIL, issuer->Issue(configured, KROZUBOperation::Checkin, {}, std::time(nullptr) + 60,
                                  ticket));
  EXPECT_EQ("untouched", ticket.str());
  {
    // The same store object passes once the variable exists, so the earlier refusal was not
    // remembered.
    ScopedEnv secret("KRO_STORE_SECRET_NoKey", "now-there-is-one");
    EXPECT_HR(S_OK, issuer->CheckIssuable(configured));
  }

  const std::filesystem::path key = isolated.data.path() / "secrets" / "LocalStore.key";
  const KROZUBTicketStore embedded{KROUnicodeString("LocalStore"), KROUnicodeString("file:///any"),
                                   true};
  // The order matters: the check must pass while the key file is still absent, and only the Issue
  // after it may create the file.
  EXPECT_HR(S_OK, issuer->CheckIssuable(embedded));
  EXPECT_FALSE(std::filesystem::exists(key));
  EXPECT_HR(S_OK,
            issuer->Issue(embedded, KROZUBOperation::Checkin, {}, std::time(nullptr) + 60, ticket));
  EXPECT_TRUE(std::filesystem::exists(key));

  // Marked as embedded, so a missing secret cannot be the reason for the refusal; the name is. Put
  // into the key's path it would give "secrets/../x.key", outside the secrets folder.
  const KROZUBTicketStore invalid{KROUnicodeString("../x"), url, true};
  EXPECT_HR(E_INVALIDARG, issuer->CheckIssuable(invalid));
  EXPECT_HR(E_INVALIDARG,
            issuer->Issue(invalid, KROZUBOperation::Checkin, {}, std::time(nullptr) + 60, ticket));
}

}  // namespace
