// What Stores.json may say for store servers: their action URLs, the host credential and
// the network settings, each checked with the file and key named.
#include "KROZUBStoreSettings.h"

#include <filesystem>

#include "KROZUBStoreTestSupport.h"

namespace {

using std::filesystem::perms;
using testing::HasSubstr;

// Owner read and write, the same mode WriteStores uses by default. The table rows state it so that
// their refusal can only come from the JSON, not from the file's mode.
constexpr perms kPrivate = perms::owner_read | perms::owner_write;

TEST(KROZUBStoreSettings, NetworkStoresTheCredentialAndTheNetworkAreRead) {
  kro_store_test::IsolatedStores isolated;
  // Values sit on the edges of what is accepted: 0 retries is the low end of 0 to 20, and a base
  // equal to the maximum (5 and 5) passes because only a maximum below the base is refused.
  isolated.WriteStores(
      R"({"stores": [{"name": "S1", "actionUrl": "https://h.example:8443/stores/S1"}],
      "credential": "ws1:tok", "network": {"retries": 0, "retryBaseMilliseconds": 5,
      "retryMaxMilliseconds": 5, "connectionsPerStore": 256, "caFile": "/etc/ca.pem"}})");
  KROZUBStoreSettings settings;
  std::string problem;
  // Stops the test on failure, because stores.at(0) below would throw on an empty list.
  ASSERT_HR(S_OK, KROZUBStoreSettings::Read(settings, problem)) << problem;
  EXPECT_EQ("https://h.example:8443/stores/S1", settings.stores.at(0).actionUrl);
  EXPECT_EQ("ws1:tok", settings.credential);
  EXPECT_EQ(0u, settings.network.retries);
  EXPECT_EQ(5u, settings.network.retryMaxMilliseconds);
  EXPECT_EQ(256u, settings.network.connectionsPerStore);
  EXPECT_EQ("/etc/ca.pem", settings.network.caFile);
  EXPECT_EQ(10u, settings.network.connectTimeoutSeconds) << "the default";
  EXPECT_EQ(30u, settings.network.lowSpeedSeconds) << "the default";
}

// One refused file: its JSON, the mode it is written with, and a part of the message that must
// come back.
struct Refused {
  const char* label;
  const char* json;
  perms mode;
  const char* problem;
};

TEST(KROZUBStoreSettings, WrongNetworkSettingsAreRefusedNamingTheKey) {
  // Each row breaks one rule. The last one holds the credential accepted in the test above and
  // fails only because the group may read the file.
  for (const Refused& c : {
           Refused{"UrlNotOfAStore", R"({"stores": [{"name": "A", "actionUrl": "http://h/x/A"}]})",
                   kPrivate, R"("actionUrl" is not served by any store)"},
           Refused{"UnknownNetworkKey", R"({"network": {"retry": 1}})", kPrivate,
                   R"(network: unknown key "retry")"},
           Refused{"RetriesOutOfRange", R"({"network": {"retries": 21}})", kPrivate,
                   R"("retries" is 21; expected a whole number from 0 to 20)"},
           Refused{"NoConnections", R"({"network": {"connectionsPerStore": 0}})", kPrivate,
                   R"("connectionsPerStore" is 0)"},
           Refused{"MaxBelowBase",
                   R"({"network": {"retryBaseMilliseconds": 100, "retryMaxMilliseconds": 10}})",
                   kPrivate, R"("retryMaxMilliseconds" is below "retryBaseMilliseconds")"},
           Refused{"EmptyCaFile", R"({"network": {"caFile": ""}})", kPrivate, R"("caFile")"},
           Refused{"CredentialWithoutHost", R"({"credential": ":tok"})", kPrivate,
                   R"("credential" is not one; expected "HOST:TOKEN")"},
           Refused{"CredentialOpenToOthers", R"({"credential": "ws1:tok"})",
                   kPrivate | perms::group_read, "holds a host credential and is open to others"},
       }) {
    SCOPED_TRACE(c.label);
    // Built anew for each row, so no row reads the Stores.json of the one before.
    kro_store_test::IsolatedStores isolated;
    isolated.WriteStores(c.json, c.mode);
    KROZUBStoreSettings settings;
    std::string problem;
    EXPECT_HR(E_FAIL, KROZUBStoreSettings::Read(settings, problem));
    EXPECT_THAT(problem, HasSubstr("Stores.json"));
    EXPECT_THAT(problem, HasSubstr(c.problem));
    // The token of the credential rows must not be repeated in the message. The match is
    // case-sensitive, so the "HOST:TOKEN" hint does not trip it.
    EXPECT_THAT(problem, testing::Not(HasSubstr("tok")));
  }
}

}  // namespace
