// Tickets: what a signed ticket allows, and every way one can fail to allow it.
#include "KROZUBTicket.h"

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "KROZUBBase64Url.h"
#include "KROZUBStoreTestSupport.h"

namespace {

// The two secrets must differ: several rows expect a signature refusal just because a ticket
// signed with one is checked with the other.
constexpr const char* kSecret = "ticket-test-secret-0f1e2d3c4b5a";
constexpr const char* kOtherSecret = "ticket-test-other-secret-9a8b7c";
constexpr const char* kUrl = "file:///srv/main";
constexpr const char* kOtherUrl = "file:///srv/other";
constexpr const char* kTwinUrl = "file:///srv/twin";
// A fixed time handed to Verify as its current time, so expiry results do not depend on the clock.
constexpr std::int64_t kNow = 1700000000;

struct TicketCase {
  // Also becomes the test's name once other characters are replaced by '_', so titles must still
  // differ after that.
  const char* title;
  // Makes the ticket text from a valid one.
  std::function<std::string(const std::string& valid)> ticket;
  // What the caller asks of Verify; it may differ from the URL, operation and names the ticket was
  // issued for.
  const char* actionUrl;
  KROZUBOperation operation;
  const char* name;
  std::int64_t now;
  HRESULT expected;
  // Not looked at when S_OK is expected.
  const char* reasonPart;  // a part of the refusal's reason
};

// Found by GoogleTest through argument-dependent lookup, so a failing case prints its title
// instead of the raw bytes of the struct.
void PrintTo(const TicketCase& c, std::ostream* os) { *os << c.title; }

std::string Same(const std::string& valid) { return valid; }

// Signs a ticket for a check-in at Main unless told otherwise. The text is empty when no ticket
// can be issued, as for an empty secret or a name that is not UTF-8.
std::string Issue(const std::string& secret, const std::vector<KROUnicodeString>& names,
                  std::int64_t expires, KROZUBOperation operation = KROZUBOperation::Checkin,
                  const char* url = kUrl, const char* store = "Main") {
  return KROZUBTicket::Issue(KROUnicodeString(store), secret, KROUnicodeString(url), operation,
                             names, expires)
      .str();
}

// Store "Main" at kUrl; "Other" with a secret of its own; "Twin", which shares Main's
// secret; "Bare", which has none.
struct ConfiguredStores {
  kro_store_test::IsolatedStores isolated;
  kro_test::ScopedEnv secret{"KRO_STORE_SECRET_Main", kSecret};
  kro_test::ScopedEnv otherSecret{"KRO_STORE_SECRET_Other", kOtherSecret};
  kro_test::ScopedEnv twinSecret{"KRO_STORE_SECRET_Twin", kSecret};
  // Runs after the members above are built, so the settings directory already exists and is in the
  // environment. Each Configure call rewrites Stores.json with all stores so far, and the last
  // leaves all four. Passing false keeps the test from creating folders under /srv.
  ConfiguredStores() {
    isolated.Configure("Main", "/srv/main", false);
    isolated.Configure("Other", "/srv/other", false);
    isolated.Configure("Twin", "/srv/twin", false);
    isolated.Configure("Bare", "/srv/bare", false);
  }
};

// The payload of a valid ticket with one claim changed, keeping the valid MAC.
std::string Tampered(const std::string& valid, const std::string& from, const std::string& to) {
  // The text is the encoded payload, a dot and the MAC. The dot stays with the MAC, so the new
  // payload can be put straight in front of it.
  const std::size_t dot = valid.rfind('.');
  std::string payload;
  EXPECT_TRUE(KROZUBBase64Url::Decode(valid.substr(0, dot), payload));
  const std::size_t at = payload.find(from);
  // The claim must be present in the payload, since replace throws when given npos.
  EXPECT_NE(std::string::npos, at) << payload;
  // Changes the first match only. The new text may have another length, because the payload is
  // encoded again afterwards.
  payload.replace(at, from.size(), to);
  return KROZUBBase64Url::Encode(payload) + valid.substr(dot);
}

// GoogleTest builds a new fixture for each case, so the stores and secrets are set before Verify
// runs and restored after it.
class KROZUBTicketTable : public testing::TestWithParam<TicketCase> {
 protected:
  ConfiguredStores stores;
};

TEST_P(KROZUBTicketTable, VerifyAllowsOnlyWhatTheSignedTicketSays) {
  const TicketCase& c = GetParam();
  // The starting ticket for the rows: check-in at Main for a_01 and b_02, expiring at kNow + 60. A
  // row either passes it on, alters it or ignores it and issues its own.
  const std::string valid =
      Issue(kSecret, {KROUnicodeString("a_01"), KROUnicodeString("b_02")}, kNow + 60);
  const std::string ticket = c.ticket(valid);
  KROUnicodeString reason;
  EXPECT_HR(c.expected,
            KROZUBTicket::Verify(KROUnicodeString(ticket), KROUnicodeString(c.actionUrl),
                                 c.operation, KROUnicodeString(c.name), c.now, reason));
  if (c.expected == S_OK) return;
  EXPECT_THAT(reason.str(), testing::HasSubstr(c.reasonPart));
  EXPECT_THAT(reason.str(), testing::Not(testing::HasSubstr(kSecret)));
  // An empty ticket is a substring of any reason, so the check would fail for it. Longer ones,
  // such as the 19 characters of "not a ticket at all", must not be echoed.
  if (ticket.size() > 8) {
    EXPECT_THAT(reason.str(), testing::Not(testing::HasSubstr(ticket)));
  }
}

const KROZUBOperation kIn = KROZUBOperation::Checkin;

// The first rows fix the expiry edge: with expiry kNow + 60, a check at kNow + 59 passes and one
// at kNow + 60 is refused as expired. The reason part matters as much as the code, since the
// refusals share E_ACCESSDENIED and only the text tells which check stopped the ticket.
INSTANTIATE_TEST_SUITE_P(
    Cases, KROZUBTicketTable,
    testing::Values(
        TicketCase{"valid", Same, kUrl, kIn, "b_02", kNow, S_OK, ""},
        TicketCase{"valid until the last second", Same, kUrl, kIn, "a_01", kNow + 59, S_OK, ""},
        TicketCase{"expired", Same, kUrl, kIn, "a_01", kNow + 60, E_ACCESSDENIED, "expired"},
        TicketCase{"wrong operation", Same, kUrl, KROZUBOperation::Checkout, "a_01", kNow,
                   E_ACCESSDENIED, "does not allow a checkout"},
        TicketCase{"wrong action URL", Same, kOtherUrl, kIn, "a_01", kNow, E_ACCESSDENIED,
                   "signature"},
        // Each store checks with its own secret and refuses a ticket naming another store,
        // even one signed with the same secret.
        TicketCase{"action URL of a store sharing the secret", Same, kTwinUrl, kIn, "a_01", kNow,
                   E_ACCESSDENIED, "another store"},
        TicketCase{"another store's ticket for this URL",
                   [](const std::string&) {
                     // Properly signed by Other, but the URL belongs to Main, so Main's secret is
                     // used and the MAC does not match.
                     return Issue(kOtherSecret, {KROUnicodeString("a_01")}, kNow + 60, kIn, kUrl,
                                  "Other");
                   },
                   kUrl, kIn, "a_01", kNow, E_ACCESSDENIED, "signature"},
        TicketCase{"ticket naming another store, signed with this store's secret",
                   [](const std::string&) {
                     // The MAC matches here, so only the store named in the ticket can cause the
                     // refusal.
                     return Issue(kSecret, {KROUnicodeString("a_01")}, kNow + 60, kIn, kUrl,
                                  "Twin");
                   },
                   kUrl, kIn, "a_01", kNow, E_ACCESSDENIED, "another store"},
        TicketCase{"no store at the URL", Same, "file:///srv/nowhere", kIn, "a_01", kNow,
                   E_ACCESSDENIED, "no store is configured at file:///srv/nowhere"},
        TicketCase{"serving store without secret", Same, "file:///srv/bare", kIn, "a_01", kNow,
                   E_ACCESSDENIED, "no secret"},
        TicketCase{"unlisted name", Same, kUrl, kIn, "c_03", kNow, E_ACCESSDENIED,
                   "does not cover stream c_03"},
        TicketCase{"forged signature",
                   [](const std::string& v) {
                     std::string text = v;
                     // Always changes the last character: '0' becomes '1' and anything else
                     // becomes '0'. The length stays the same, so the ticket fails on its
                     // signature and not as malformed.
                     text.back() = text.back() == '0' ? '1' : '0';
                     return text;
                   },
                   kUrl, kIn, "a_01", kNow, E_ACCESSDENIED, "signature"},
        TicketCase{"signed with another secret",
                   [](const std::string&) {
                     // Store, URL, operation and expiry are those of a valid ticket; the secret
                     // alone causes the refusal.
                     return Issue("another-secret", {KROUnicodeString("a_01")}, kNow + 60);
                   },
                   kUrl, kIn, "a_01", kNow, E_ACCESSDENIED, "signature"},
        TicketCase{"tampered names",
                   [](const std::string& v) { return Tampered(v, "b_02", "c_03"); }, kUrl, kIn,
                   "c_03", kNow, E_ACCESSDENIED, "signature"},
        TicketCase{"tampered expiry",
                   [](const std::string& v) {
                     // The expiry goes from 1700000060 to 1700099999 and the check is made at
                     // 1700000100, which the changed claim would allow. Only the MAC, still that
                     // of the old payload, gives the change away.
                     return Tampered(v, std::to_string(kNow + 60), std::to_string(kNow + 99999));
                   },
                   kUrl, kIn, "a_01", kNow + 100, E_ACCESSDENIED, "signature"},
        TicketCase{"tampered operation",
                   [](const std::string& v) { return Tampered(v, "checkin", "checkout"); }, kUrl,
                   KROZUBOperation::Checkout, "a_01", kNow, E_ACCESSDENIED, "signature"},
        TicketCase{"tampered store",
                   [](const std::string& v) { return Tampered(v, "\"Main\"", "\"Nobody\""); }, kUrl,
                   kIn, "a_01", kNow, E_ACCESSDENIED, "signature"},
        TicketCase{"empty", [](const std::string&) { return std::string(); }, kUrl, kIn, "a_01",
                   kNow, E_ACCESSDENIED, "no ticket"},
        TicketCase{"garbage", [](const std::string&) { return std::string("not a ticket at all"); },
                   kUrl, kIn, "a_01", kNow, E_ACCESSDENIED, "malformed"},
        TicketCase{"no signature", [](const std::string& v) { return v.substr(0, v.rfind('.')); },
                   kUrl, kIn, "a_01", kNow, E_ACCESSDENIED, "malformed"},
        TicketCase{"short signature",
                   [](const std::string& v) { return v.substr(0, v.size() - 2); }, kUrl, kIn,
                   "a_01", kNow, E_ACCESSDENIED, "malformed"},
        TicketCase{"payload not base64",
                   [](const std::string& v) { return "!!!!" + v.substr(v.rfind('.')); }, kUrl, kIn,
                   "a_01", kNow, E_ACCESSDENIED, "malformed"},
        TicketCase{"payload not JSON",
                   [](const std::string& v) {
                     // Decodes well but is an unclosed JSON array. The MAC does not fit it either,
                     // so expecting "malformed" also fixes that the payload's form is reported
                     // ahead of the signature.
                     return KROZUBBase64Url::Encode("[1,2") + v.substr(v.rfind('.'));
                   },
                   kUrl, kIn, "a_01", kNow, E_ACCESSDENIED, "malformed"}),
    [](const auto& p) {
      std::string name;
      // GoogleTest accepts only letters, digits and underscores here, so "another store's ticket
      // for this URL" becomes another_store_s_ticket_for_this_URL. The cast is needed because
      // isalnum is undefined for negative char values.
      for (const char ch : std::string(p.param.title))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(KROZUBTicket, TextIsOnePrintableWordWithoutTheSecret) {
  const std::string ticket =
      Issue(kSecret, {KROUnicodeString("x_1"), KROUnicodeString("y.pdf_2")}, kNow);
  ASSERT_FALSE(ticket.empty());
  // Shuts out spaces, control characters and bytes outside ASCII, so the ticket can travel as a
  // single word.
  for (const char c : ticket) EXPECT_TRUE(c > ' ' && c < 127) << static_cast<int>(c);
  EXPECT_EQ(std::string::npos, ticket.find(kSecret));
  // The name y.pdf_2 has a dot of its own, which must not show up in the text: the one dot is the
  // separator between payload and MAC.
  EXPECT_EQ(1, std::count(ticket.begin(), ticket.end(), '.'));
  EXPECT_TRUE(Issue("", {KROUnicodeString("x_1")}, kNow).empty()) << "no secret, no ticket";
  // The byte 0xff never occurs in UTF-8.
  EXPECT_TRUE(Issue(kSecret, {KROUnicodeString("bad\xff")}, kNow).empty())
      << "no ticket for a name that is not UTF-8";
}

TEST(KROZUBTicket, ACheckoutTicketAllowsNoCheckin) {
  ConfiguredStores stores;
  const std::string ticket =
      Issue(kSecret, {KROUnicodeString("a")}, kNow + 10, KROZUBOperation::Checkout);
  KROUnicodeString reason;
  // The same ticket must first pass for a checkout, so that the refusal below can only be due to
  // the operation.
  EXPECT_HR(S_OK,
            KROZUBTicket::Verify(KROUnicodeString(ticket), KROUnicodeString(kUrl),
                                 KROZUBOperation::Checkout, KROUnicodeString("a"), kNow, reason));
  EXPECT_HR(E_ACCESSDENIED,
            KROZUBTicket::Verify(KROUnicodeString(ticket), KROUnicodeString(kUrl),
                                 KROZUBOperation::Checkin, KROUnicodeString("a"), kNow, reason));
  EXPECT_THAT(reason.str(), testing::HasSubstr("check-in"));
}

}  // namespace
