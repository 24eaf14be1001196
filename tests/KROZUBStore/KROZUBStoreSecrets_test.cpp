// Store secrets: where they come from, and the key file of the embedded stores.
#include "KROZUBStoreSecrets.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "KROZUBStoreTestSupport.h"

namespace {

using kro_test::ScopedEnv;

// Checks how a store name leads to its secret: an environment variable comes before the entry in
// Stores.json, and an embedded store such as LocalStore gets a key file, generated when the caller
// allows it. The fixture knows where that file lies under the isolated data folder, so tests can
// inspect it, change its mode or put something else in its place before calling Get again.
// Refusals are often checked with an output preset to "untouched", which must survive.
// ServingStore is tested in the other direction, from action URL to store name.
struct KROZUBStoreSecretsTest : testing::Test {
  kro_store_test::IsolatedStores isolated;
  std::filesystem::path keys = isolated.data.path() / "secrets";
  std::filesystem::path key = keys / "LocalStore.key";

  // The mask drops the file type bits of st_mode, so a regular file with mode 0600 compares equal
  // to 0600. If stat fails, the expectation reports it and the zeroed status gives 0.
  static mode_t ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(0, ::stat(path.c_str(), &status));
    return status.st_mode & 07777;
  }
};

TEST_F(KROZUBStoreSecretsTest, AnEmbeddedStoreSecretIsGeneratedOncePrivatelyAndReused) {
  std::string secret;
  // The second argument says whether a missing key may be generated; with false the lookup fails
  // and must leave no trace.
  EXPECT_HR(E_FAIL, KROZUBStoreSecrets::Get(KROUnicodeString("LocalStore"), false, secret));
  EXPECT_FALSE(std::filesystem::exists(keys)) << "asking without generating creates nothing";

  ASSERT_HR(S_OK, KROZUBStoreSecrets::Get(KROUnicodeString("LocalStore"), true, secret));
  EXPECT_EQ(64u, secret.size());
  EXPECT_EQ(std::string::npos, secret.find_first_not_of("0123456789abcdef"));
  EXPECT_EQ(0600, ModeOf(key));
  EXPECT_EQ(0700, ModeOf(keys));
  EXPECT_EQ((std::set<std::string>{"LocalStore.key"}), kro_store_test::Entries(keys));

  std::string again, other;
  // The same call that failed at the start now succeeds, because the key file exists and is read
  // back.
  ASSERT_HR(S_OK, KROZUBStoreSecrets::Get(KROUnicodeString("LocalStore"), false, again));
  EXPECT_EQ(secret, again);
  // The other embedded store must get a key of its own, not a copy of the first.
  ASSERT_HR(S_OK, KROZUBStoreSecrets::Get(KROUnicodeString("LocalLargeFileStore"), true, other));
  EXPECT_NE(secret, other);
}

TEST_F(KROZUBStoreSecretsTest, ProcessesRacingToCreateTheKeyAllGetTheSameOne) {
  std::vector<std::string> secrets(8);
  // Preset to failure, so a thread that stored no result would be noticed.
  std::vector<HRESULT> results(8, E_FAIL);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    // i is captured by value because the loop goes on changing it. The vectors are captured by
    // reference without a lock: they are never resized here, each thread writes its own slot, and
    // the joins come before the reads.
    threads.emplace_back([&, i] {
      results[i] = KROZUBStoreSecrets::Get(KROUnicodeString("LocalStore"), true, secrets[i]);
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    EXPECT_HR(S_OK, results[i]);
    EXPECT_EQ(secrets[0], secrets[i]);
  }
  EXPECT_EQ((std::set<std::string>{"LocalStore.key"}), kro_store_test::Entries(keys))
      << "no temporary file left";
}

// The parameter is the mode given to the key file; each value runs with a fixture, and so a key,
// of its own.
class KeyFilePermissions : public KROZUBStoreSecretsTest,
                           public testing::WithParamInterface<mode_t> {};

TEST_P(KeyFilePermissions, AKeyOthersCouldReadOrWriteIsRefused) {
  std::string secret;
  ASSERT_HR(S_OK, KROZUBStoreSecrets::Get(KROUnicodeString("LocalStore"), true, secret));
  // The key was just generated and accepted, so the mode is the one thing that can cause the
  // refusal.
  ASSERT_EQ(0, ::chmod(key.c_str(), GetParam()));
  std::string refused = "untouched";
  // Generating is allowed here, yet the refused key must not be replaced by a new one.
  EXPECT_HR(E_FAIL, KROZUBStoreSecrets::Get(KROUnicodeString("LocalStore"), true, refused));
  EXPECT_EQ("untouched", refused);
  EXPECT_EQ(GetParam(), ModeOf(key)) << "a refused key is left for its owner to look at";
}

// Each mode keeps read and write for the owner and adds something for group or others: 0640 lets
// the group read, 0606 lets others read and write.
INSTANTIATE_TEST_SUITE_P(Modes, KeyFilePermissions,
                         testing::Values(0640, 0604, 0660, 0606, 0644, 0666));

// The parameter is the mode of Stores.json, whose entry for Main holds a secret.
class StoresFilePermissions : public KROZUBStoreSecretsTest,
                              public testing::WithParamInterface<mode_t> {};

// A Stores.json holding secrets is refused like a key file: every store of it fails, and
// the error log names the file but never what it holds.
TEST_P(StoresFilePermissions, AFileWithSecretsOthersCouldReadIsRefused) {
  kro_test::TempDir logs;
  const std::filesystem::path log = logs.path() / "error.log";
  // Must be set before Get is called, so that the refusal is written to the file read below.
  ScopedEnv errorLog("KRO_ERROR_LOG", log.string());
  isolated.WriteStores(
      R"({"stores": [{"name": "Main", "actionUrl": "file:///x", "secret": "do-not-show"}]})",
      static_cast<std::filesystem::perms>(GetParam()));
  std::string secret = "untouched";
  EXPECT_HR(E_FAIL, KROZUBStoreSecrets::Get(KROUnicodeString("Main"), false, secret));
  EXPECT_EQ("untouched", secret);
  // Without a Stores.json this call would generate a key. A refused file must not be treated like
  // an absent one.
  EXPECT_HR(E_FAIL, KROZUBStoreSecrets::Get(KROUnicodeString("LocalStore"), true, secret))
      << "no store of the file is served from elsewhere";
  const std::string written = kro_test::ReadFile(log);
  EXPECT_THAT(written, testing::HasSubstr((isolated.settings.path() / "Stores.json").string() +
                                          ": holds store secrets and is open to others"));
  EXPECT_THAT(written, testing::HasSubstr("chmod 600"));
  EXPECT_THAT(written, testing::Not(testing::HasSubstr("do-not-show")));
}

// 0602 lets others write but not read, and is refused as well.
INSTANTIATE_TEST_SUITE_P(Modes, StoresFilePermissions,
                         testing::Values(0640, 0604, 0644, 0660, 0602));

TEST_F(KROZUBStoreSecretsTest, AStoresFileWithoutSecretsMayBeReadByOthers) {
  // Mode 0644 is refused when the file holds a secret; this entry has none, so the file is
  // accepted and the secret comes from the environment.
  isolated.WriteStores(R"({"stores": [{"name": "Main", "actionUrl": "file:///x"}]})",
                       static_cast<std::filesystem::perms>(0644));
  ScopedEnv env("KRO_STORE_SECRET_Main", "from-environment");
  std::string secret;
  ASSERT_HR(S_OK, KROZUBStoreSecrets::Get(KROUnicodeString("Main"), false, secret));
  EXPECT_EQ("from-environment", secret);
  // Takes the variable away while env is still in scope, so the next lookup has to find the secret
  // in the file.
  ScopedEnv unset("KRO_STORE_SECRET_Main", std::nullopt);
  isolated.WriteStores(
      R"({"stores": [{"name": "Main", "actionUrl": "file:///x", "secret": "s"}]})");
  ASSERT_HR(S_OK, KROZUBStoreSecrets::Get(KROUnicodeString("Main"), false, secret));
  EXPECT_EQ("s", secret);
}

TEST_F(KROZUBStoreSecretsTest, KeysThatAreNotPlainPrivateFilesAreRefused) {
  std::filesystem::create_directories(keys);
  std::ofstream(isolated.data.path() / "elsewhere") << "0123";
  ::chmod((isolated.data.path() / "elsewhere").c_str(), 0600);
  // The target is a regular, non-empty file with mode 0600, so the link itself is the reason for
  // the refusal.
  std::filesystem::create_symlink(isolated.data.path() / "elsewhere", key);
  std::string secret;
  EXPECT_HR(E_FAIL, KROZUBStoreSecrets::Get(KROUnicodeString("LocalStore"), true, secret));
  // Removes the link, not its target; otherwise the next line would write through it to the other
  // file.
  std::filesystem::remove(key);
  // The temporary stream closes at the end of the statement and leaves an empty file, which the
  // next chmod makes private.
  std::ofstream(key) << "";
  ::chmod(key.c_str(), 0600);
  EXPECT_HR(E_FAIL, KROZUBStoreSecrets::Get(KROUnicodeString("LocalStore"), true, secret))
      << "empty key";
}

TEST_F(KROZUBStoreSecretsTest, EnvironmentComesFirstThenSettings) {
  isolated.WriteStores(
      R"({"stores": [{"name": "My.Store-1", "actionUrl": "file:///x", "secret": "from-settings"},
                                     {"name": "Bare", "actionUrl": "file:///y"}]})");
  std::string secret;
  ASSERT_HR(S_OK, KROZUBStoreSecrets::Get(KROUnicodeString("My.Store-1"), false, secret));
  EXPECT_EQ("from-settings", secret);
  {
    // "." has the code 2E and "-" the code 2D, so My.Store-1 becomes My_2EStore_2D1.
    ScopedEnv env("KRO_STORE_SECRET_My_2EStore_2D1", "from-environment");
    ASSERT_HR(S_OK, KROZUBStoreSecrets::Get(KROUnicodeString("My.Store-1"), false, secret));
    EXPECT_EQ("from-environment", secret);
  }
  {
    ScopedEnv empty("KRO_STORE_SECRET_My_2EStore_2D1", "");
    ASSERT_HR(S_OK, KROZUBStoreSecrets::Get(KROUnicodeString("My.Store-1"), false, secret));
    EXPECT_EQ("from-settings", secret) << "an empty variable is no secret";
  }
  secret = "untouched";
  // Bare is configured but has neither a variable nor a secret in its entry; the lookup fails
  // without touching the output.
  EXPECT_HR(E_FAIL, KROZUBStoreSecrets::Get(KROUnicodeString("Bare"), false, secret));
  EXPECT_EQ("untouched", secret);
  EXPECT_FALSE(std::filesystem::exists(keys));
}

// Names that differ only in ".", "-", "_" are different stores with different secrets;
// plain names keep their variable.
TEST_F(KROZUBStoreSecretsTest, EveryStoreNameHasAVariableOfItsOwn) {
  // Letters and digits stay, other characters become "_" and their hex code. The underscore must
  // be escaped too: "a.b" gives a_2Eb, so the store really named "a_2Eb" has to give a_5F2Eb.
  const std::vector<std::pair<const char*, const char*>> names = {
      {"Main", "KRO_STORE_SECRET_Main"},     {"a.b", "KRO_STORE_SECRET_a_2Eb"},
      {"a-b", "KRO_STORE_SECRET_a_2Db"},     {"a_b", "KRO_STORE_SECRET_a_5Fb"},
      {"a_2Eb", "KRO_STORE_SECRET_a_5F2Eb"}, {"ab", "KRO_STORE_SECRET_ab"},
      {"a__b", "KRO_STORE_SECRET_a_5F_5Fb"}, {"Store9", "KRO_STORE_SECRET_Store9"}};
  std::set<std::string> variables;
  for (const auto& [name, variable] : names) {
    EXPECT_EQ(variable, KROZUBStoreSecrets::EnvironmentName(KROUnicodeString(name)));
    variables.insert(variable);
  }
  // The set drops duplicates, so the sizes agree only if all eight variables differ.
  EXPECT_EQ(names.size(), variables.size());

  ScopedEnv dot("KRO_STORE_SECRET_a_2Eb", "secret-of-a.b");
  ScopedEnv dash("KRO_STORE_SECRET_a_2Db", "secret-of-a-b");
  std::string secret;
  ASSERT_HR(S_OK, KROZUBStoreSecrets::Get(KROUnicodeString("a.b"), false, secret));
  EXPECT_EQ("secret-of-a.b", secret);
  ASSERT_HR(S_OK, KROZUBStoreSecrets::Get(KROUnicodeString("a-b"), false, secret));
  EXPECT_EQ("secret-of-a-b", secret);
  EXPECT_HR(E_FAIL, KROZUBStoreSecrets::Get(KROUnicodeString("a_b"), false, secret))
      << "no secret of its own";
}

// The store served at an action URL: the configured one, else an embedded one.
TEST_F(KROZUBStoreSecretsTest, TheServingStoreIsTheOneAtTheActionUrl) {
  KROUnicodeString name;
  // With no Stores.json written yet, the embedded stores are served at addresses under the data
  // folder.
  const std::string local = "file://" + isolated.data.str() + "/stores/LocalStore";
  ASSERT_HR(S_OK, KROZUBStoreSecrets::ServingStore(KROUnicodeString(local), name));
  EXPECT_EQ("LocalStore", name.str());
  // Cutting the five letters of "Store" leaves an address ending in "Local", and the addition
  // makes it end in "LocalLargeFileStore".
  ASSERT_HR(S_OK,
            KROZUBStoreSecrets::ServingStore(
                KROUnicodeString(local.substr(0, local.size() - 5) + "LargeFileStore"), name));
  EXPECT_EQ("LocalLargeFileStore", name.str());
  EXPECT_HR(E_FAIL, KROZUBStoreSecrets::ServingStore(KROUnicodeString("file:///elsewhere"), name));

  std::ofstream(isolated.settings.path() / "Stores.json")
      << R"({"stores": [{"name": "A", "actionUrl": "file:///a"}, {"name": "B", "actionUrl": "file:///b"},
                        {"name": "C", "actionUrl": "file:///b"}]})";
  ASSERT_HR(S_OK, KROZUBStoreSecrets::ServingStore(KROUnicodeString("file:///a"), name));
  EXPECT_EQ("A", name.str());
  name = KROUnicodeString("untouched");
  EXPECT_HR(E_FAIL, KROZUBStoreSecrets::ServingStore(KROUnicodeString("file:///b"), name))
      << "two stores at one place";
  EXPECT_HR(E_FAIL, KROZUBStoreSecrets::ServingStore(KROUnicodeString(local), name))
      << "configured: no embedded stores";
  EXPECT_EQ("untouched", name.str());
  std::ofstream(isolated.settings.path() / "Stores.json") << "{broken";
  EXPECT_HR(E_FAIL, KROZUBStoreSecrets::ServingStore(KROUnicodeString("file:///a"), name));
}

TEST_F(KROZUBStoreSecretsTest, NamesThatCouldLeaveTheKeyFolderAreRefused) {
  std::string secret;
  // Generating is allowed, so a name that got through could create a file; the names must be
  // refused before the folder is made.
  for (const char* name : {"", "../evil", "a/b", ".hidden", "sp ace"}) {
    EXPECT_HR(E_INVALIDARG, KROZUBStoreSecrets::Get(KROUnicodeString(name), true, secret)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(keys));
  EXPECT_TRUE(KROZUBStoreSecrets::IsValidStoreName(KROUnicodeString("Main_Store-2.b")));
  // The letters themselves are allowed, so 65 of them are refused for the length alone.
  EXPECT_FALSE(KROZUBStoreSecrets::IsValidStoreName(KROUnicodeString(std::string(65, 'a'))));
}

}  // namespace
