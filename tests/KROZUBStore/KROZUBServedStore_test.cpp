// A store served by a store server: its service checks tickets with the name and secret
// it was given, whatever the client-side configuration says.
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "KROThreadError.h"
#include "KROZUBStoreService.h"
#include "KROZUBStoreTestSupport.h"
#include "KROZUBTicket.h"
#include "KROZUBTicketGrant.h"

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr const char* kUrl = "https://vault.example:8443/stores/Served";
constexpr const char* kSecret = "served-store-secret-5566";

// Whole seconds since the epoch, the unit in which tickets carry their expiry.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Members are destroyed in reverse order, so the service goes before the configuration and the
// folder that holds its bytes.
struct ServedStore {
  kro_test::TempDir root;
  kro_store_test::IsolatedStores isolated;
  std::unique_ptr<KROZUBStoreService> service;

  ServedStore() {
    std::filesystem::create_directories(root.path() / "bytes");
    // The client-side configuration names the same URL with another secret: it must not
    // count.
    isolated.WriteStores(std::string(R"({"stores": [{"name": "Served", "actionUrl": ")") + kUrl +
                         R"(", "secret": "client-side-secret"}]})");
    EXPECT_HR(S_OK, KROZUBStoreService::OpenServed(
                        KROUnicodeString(kUrl),
                        KROUnicodeString("file://" + (root.path() / "bytes").string()),
                        KROUnicodeString("Served"), kSecret, service));
  }
  // Admit succeeds even for a ticket that will be refused: the grant carries the refusal, and
  // BeginPut is where it comes out. That is why Admit is expected to give S_OK for every ticket
  // here, and why the caller compares the returned result instead.
  HRESULT Put(const KROUnicodeString& ticket, const std::string& name) {
    std::shared_ptr<const KROZUBTicketGrant> grant;
    EXPECT_HR(S_OK, service->Admit(ticket, grant));
    std::unique_ptr<KROZUBStreamWriter> writer;
    HRESULT hr = service->BeginPut(*grant, KROUnicodeString(name), 3, nullptr,
                                   KROZUBTransferEncoding::Identity, writer);
    if (SUCCEEDED(hr)) hr = writer->Write("abc", 3);
    // The default digest means that none is known, so only the length of three bytes is claimed.
    if (SUCCEEDED(hr)) hr = writer->Commit({3, KROMD5::DEFAULT_KROMD5});
    return hr;
  }
};

// The ticket allows a check-in of the one stream s_1 and expires a minute from now, so the rows
// below differ only in store name, secret and URL.
KROUnicodeString Ticket(const char* store, const char* secret, const char* url) {
  return KROZUBTicket::Issue(KROUnicodeString(store), secret, KROUnicodeString(url),
                             KROZUBOperation::Checkin, {KROUnicodeString("s_1")}, Now() + 60);
}

TEST(KROZUBServedStore, AdmitsOnlyTicketsOfItsOwnNameSecretAndUrl) {
  struct Case {
    const char* title;
    KROUnicodeString ticket;
    HRESULT expected;
    const char* reason;
  };
  // Each refused row has one thing wrong. The last two are signed with the right secret, so their
  // refusal must come from the name or the URL, and both are reported as belonging to another
  // store.
  const Case cases[] = {
      {"its own", Ticket("Served", kSecret, kUrl), S_OK, ""},
      {"client-side secret", Ticket("Served", "client-side-secret", kUrl), E_ACCESSDENIED,
       "signature"},
      {"another store's name", Ticket("Other", kSecret, kUrl), E_ACCESSDENIED, "another store"},
      {"another URL", Ticket("Served", kSecret, "https://elsewhere/stores/Served"), E_ACCESSDENIED,
       "another store"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ServedStore store;
    EXPECT_HR(c.expected, store.Put(c.ticket, "s_1"));
    if (FAILED(c.expected)) {
      EXPECT_THAT(KROThreadError::Text().str(), HasSubstr(c.reason));
      // Whoever presents a bad ticket reads this text, so it must not give away the secret.
      EXPECT_THAT(KROThreadError::Text().str(), Not(HasSubstr(kSecret)));
    }
  }
}

TEST(KROZUBServedStore, TermsGiveTheGrantsOperationAndExpiryOrTheRefusal) {
  ServedStore store;
  // Computed once and kept, because the clock may tick before the comparison below, which is
  // exact.
  const std::int64_t expires = Now() + 120;
  std::shared_ptr<const KROZUBTicketGrant> grant;
  ASSERT_HR(S_OK,
            store.service->Admit(
                KROZUBTicket::Issue(KROUnicodeString("Served"), kSecret, KROUnicodeString(kUrl),
                                    KROZUBOperation::Checkout, {KROUnicodeString("s_1")}, expires),
                grant));
  // Both variables start with values other than the expected ones, so the checks pass only if
  // Terms really filled them in.
  KROZUBOperation operation = KROZUBOperation::Checkin;
  std::int64_t expiresAt = 0;
  ASSERT_HR(S_OK, store.service->Terms(*grant, operation, expiresAt));
  EXPECT_EQ(KROZUBOperation::Checkout, operation);
  EXPECT_EQ(expires, expiresAt);

  // As in Put, admitting a wrongly signed ticket succeeds and replaces the grant; Terms then
  // reports the refusal.
  ASSERT_HR(S_OK, store.service->Admit(Ticket("Served", "wrong", kUrl), grant));
  EXPECT_HR(E_ACCESSDENIED, store.service->Terms(*grant, operation, expiresAt));
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("signature"));
}

TEST(KROZUBServedStore, OpenRefusesWhatCannotServe) {
  kro_test::TempDir root;
  const KROUnicodeString backend("file://" + root.str());
  struct Case {
    const char* title;
    KROUnicodeString backend;
    const char* name;
    const char* secret;
  };
  // Each row spoils one argument and keeps the others usable, so the refusal can be traced to that
  // argument.
  const Case cases[] = {
      {"no secret", backend, "Served", ""},
      {"not a store name", backend, "../x", kSecret},
      {"no backend", KROUnicodeString("nothing:///x"), "Served", kSecret},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // A new empty pointer for each row, so the check for null shows that a refused open hands out
    // no service.
    std::unique_ptr<KROZUBStoreService> service;
    EXPECT_HR(E_INVALIDARG,
              KROZUBStoreService::OpenServed(KROUnicodeString(kUrl), c.backend,
                                             KROUnicodeString(c.name), c.secret, service));
    EXPECT_EQ(nullptr, service);
  }
}

}  // namespace
