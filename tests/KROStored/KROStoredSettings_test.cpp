// The server's settings file: every problem names the file and the key; secrets come
// from a private file or the environment.
#include "KROStoredTestSupport.h"
#include "KROZUBStoreBackendRegistry.h"

namespace {

using kro_stored_test::TestServer;
using testing::HasSubstr;
using testing::Not;

// Applies change to the test server's settings and reads them.
HRESULT ReadChanged(TestServer& server, const std::function<void(nlohmann::json&)>& change,
                    KROStoredSettings& read, std::string& problem) {
  // Works on a copy, so the server's own settings stay as they were and a change cannot leak into
  // a later read.
  nlohmann::json settings = server.settings;
  change(settings);
  return KROStoredSettings::Read(server.WriteSettings(settings.dump()), read, problem);
}

// Changes a single limit, to a fraction of a second, and checks that it arrives unrounded beside
// the values that were not touched.
TEST(KROStoredSettings, ReadsEveryValueWithDefaultsForTheRest) {
  TestServer server;
  KROStoredSettings read;
  std::string problem;
  ASSERT_HR(S_OK, ReadChanged(
                      server, [](nlohmann::json& s) { s["limits"]["idleTimeoutSeconds"] = 0.25; },
                      read, problem))
      << problem;
  ASSERT_EQ(1u, read.stores.size());
  EXPECT_EQ(kro_stored_test::kSecret, read.stores[0].secret);
  EXPECT_EQ(1u << 20, read.stores[0].maxStreamBytes);
  EXPECT_EQ(0.25, read.limits.idleTimeoutSeconds);
  EXPECT_EQ(16384u, read.limits.headerBytes);
  // Fatal, since the next line reads the second host.
  ASSERT_EQ(2u, read.hosts.size());
  EXPECT_TRUE(read.hosts[1].revoked);
  EXPECT_FALSE(read.Tls());
}

// Each case breaks one thing in settings that are otherwise valid. The message must hold the path
// of the file and the text listed in the case, and must not repeat the store's secret.
TEST(KROStoredSettings, EachProblemNamesTheFileAndTheKey) {
  struct Case {
    const char* title;
    std::function<void(nlohmann::json&)> change;
    const char* problem;
  };
  // The messages count entries from one: a fault in s["stores"][0] is reported as "stores[1]",
  // followed by the name in parentheses, as in "hosts[1] (ws1)", in the cases where the name
  // itself is valid.
  const Case cases[] = {
      {"unknown key", [](nlohmann::json& s) { s["listn"] = 1; }, "unknown key \"listn\""},
      {"plain HTTP off loopback", [](nlohmann::json& s) { s["listen"]["address"] = "0.0.0.0"; },
       "\"listen\""},
      {"not an address", [](nlohmann::json& s) { s["listen"]["address"] = "here"; },
       "listen: \"address\""},
      {"no stores", [](nlohmann::json& s) { s["stores"] = nlohmann::json::array(); }, "\"stores\""},
      {"bad store name", [](nlohmann::json& s) { s["stores"][0]["name"] = "../x"; },
       "stores[1]: \"name\""},
      {"relative backend", [](nlohmann::json& s) { s["stores"][0]["backend"] = "file:rel"; },
       "\"backend\""},
      {"no secret", [](nlohmann::json& s) { s["stores"][0]["secretEnv"] = "KRO_NOT_SET_X"; },
       "KRO_NOT_SET_X"},
      {"missing key file",
       [](nlohmann::json& s) { s["stores"][0]["secretFile"] = "/nonexistent/key"; },
       "\"secretFile\""},
      {"token digest", [](nlohmann::json& s) { s["hosts"][0]["tokenSha256"] = "abc"; },
       "hosts[1] (ws1): \"tokenSha256\""},
      {"zero timeout", [](nlohmann::json& s) { s["limits"]["headerTimeoutSeconds"] = 0; },
       "\"headerTimeoutSeconds\""},
      {"s3 backend without keys",
       [](nlohmann::json& s) {
         s["stores"][0]["backend"] = "s3://bkt?endpoint=http://127.0.0.1:9&region=r";
       },
       "stores[1] (S1): \"s3Keys\" is missing"},
      {"s3 keys of unset variables",
       [](nlohmann::json& s) {
         s["stores"][0]["backend"] = "s3://bkt?endpoint=http://127.0.0.1:9&region=r";
         // What follows "env:" is a prefix and not a whole variable name: the reader looks for it
         // with _ACCESS_KEY and _SECRET_KEY added, and the message gives the full name of a
         // variable that is not set.
         s["stores"][0]["s3Keys"] = "env:KRO_NOT_SET_S3";
       },
       "KRO_NOT_SET_S3_SECRET_KEY"},
      {"s3 keys inline",
       [](nlohmann::json& s) {
         s["stores"][0]["backend"] = "s3://bkt?endpoint=http://127.0.0.1:9&region=r";
         // Uses the store's real secret as the inline key, so the check that no message repeats it
         // has something to catch: quoting the bad value would fail the test.
         s["stores"][0]["s3Keys"] = std::string("AKEY:") + kro_stored_test::kSecret;
       },
       "neither \"file:/PATH\" nor \"env:NAME\""},
      {"s3 keys for a local store", [](nlohmann::json& s) { s["stores"][0]["s3Keys"] = "env:X"; },
       "\"s3Keys\" is given for a backend that is not s3://"},
      {"s3 backend of another form",
       [](nlohmann::json& s) {
         ::setenv("KRO_TEST_STORED_S3_ACCESS_KEY", "ACCESS0KEY", 1);
         ::setenv("KRO_TEST_STORED_S3_SECRET_KEY", "secret0key", 1);
         // Both keys are set just above, so the one thing left to object to is the URL, which
         // lacks the region that the other s3 cases have.
         s["stores"][0]["backend"] = "s3://bkt?endpoint=http://127.0.0.1:9";
         s["stores"][0]["s3Keys"] = "env:KRO_TEST_STORED_S3";
       },
       "\"backend\""},
      {"action URL of another store",
       [](nlohmann::json& s) { s["stores"][0]["actionUrl"] = "https://h/stores/S2"; },
       "\"actionUrl\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Fresh for each case, so that no settings file or problem text carries over from the one
    // before.
    TestServer server;
    KROStoredSettings read;
    std::string problem;
    EXPECT_HR(E_FAIL, ReadChanged(server, c.change, read, problem));
    EXPECT_THAT(problem, HasSubstr((server.root.path() / "settings.json").string()));
    EXPECT_THAT(problem, HasSubstr(c.problem));
    EXPECT_THAT(problem, Not(HasSubstr(kro_stored_test::kSecret)));
  }
}

// Open is given a URL and no keys, so it depends on the read having gone before it. That the
// second bucket is refused, at the same endpoint and region, shows that keys belong to the backend
// they were named for.
TEST(KROStoredSettings, S3StoresTakeTheirKeysFromTheNamedSource) {
  TestServer server;
  ::setenv("KRO_TEST_STORED_S3_ACCESS_KEY", "ACCESS0KEY", 1);
  ::setenv("KRO_TEST_STORED_S3_SECRET_KEY", "secret0key", 1);
  KROStoredSettings read;
  std::string problem;
  const std::string url = "s3://bkt/vault?endpoint=http://127.0.0.1:9&region=r";
  ASSERT_HR(S_OK, ReadChanged(
                      server,
                      [&](nlohmann::json& s) {
                        s["stores"][0]["backend"] = url;
                        s["stores"][0]["s3Keys"] = "env:KRO_TEST_STORED_S3";
                      },
                      read, problem))
      << problem;
  std::unique_ptr<KROZUBStoreBackend> backend;
  EXPECT_HR(S_OK, KROZUBStoreBackendRegistry::Open(KROUnicodeString(url), backend));
  EXPECT_HR(E_INVALIDARG,
            KROZUBStoreBackendRegistry::Open(
                KROUnicodeString("s3://other?endpoint=http://127.0.0.1:9&region=r"), backend))
      << "no keys were named for that backend";
}

TEST(KROStoredSettings, FilesOthersMayReadAreRefused) {
  TestServer server;
  KROStoredSettings read;
  std::string problem;
  // Mode 0644 on contents that are otherwise valid: the file's permissions alone must make the
  // read fail, and the message says how to mend them.
  EXPECT_HR(E_FAIL, KROStoredSettings::Read(server.WriteSettings(server.settings.dump(), 0644),
                                            read, problem));
  EXPECT_THAT(problem, HasSubstr("chmod 600"));

  const std::string key = (server.root.path() / "S1.key").string();
  // The line end is there on purpose: the secret read back at the end of the test must come
  // without it.
  std::ofstream(key) << "file-secret\n";
  ::chmod(key.c_str(), 0640);
  // The settings file is private again here, so the refusal comes from the key file, where read
  // access for the group (0640) is already too much. The message must name that file and not just
  // the settings.
  server.settings["stores"][0]["secretFile"] = key;
  EXPECT_HR(E_FAIL,
            KROStoredSettings::Read(server.WriteSettings(server.settings.dump()), read, problem));
  EXPECT_THAT(problem, HasSubstr(key));
  ::chmod(key.c_str(), 0600);
  // The same settings pass once the key file is 0600, which shows that its mode was the only
  // objection.
  ASSERT_HR(S_OK,
            KROStoredSettings::Read(server.WriteSettings(server.settings.dump()), read, problem));
  EXPECT_EQ("file-secret", read.stores[0].secret);
}

// The digest is the one the program's hash-token command prints for the same word, so what an
// operator pastes into tokenSha256 is what the server computes.
TEST(KROStoredSettings, TokensHashAsTheSettingsHoldThem) {
  EXPECT_EQ("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
            KROStoredHosts::HashToken("test"));
  std::string a, b;
  ASSERT_HR(S_OK, KROStoredHosts::NewToken(a));
  ASSERT_HR(S_OK, KROStoredHosts::NewToken(b));
  EXPECT_THAT(a, testing::MatchesRegex("[0-9a-f]{64}"));
  // Two tokens in a row must differ; this would catch a generator that returns a constant, though
  // it says nothing of how random the tokens are.
  EXPECT_NE(a, b);
}

}  // namespace
