/*
 * Registers soft components with the URL manager, by direct call and from Vault.json, and checks
 * which component then serves which scheme. A test opens a URL and reads from the plug-in's probe
 * which component answered, what Init received and how many components are alive. Registrations
 * and the last error text are state of the manager, shared by the steps of a test, so the order of
 * registrations decides the outcome. Settings are applied on the first URL that nobody serves, and
 * once only until the components are dropped.
 */
#include <string>
#include <vector>

#include "VaultDispatchFixture.h"

namespace vault_dispatch {
namespace {

using testing::HasSubstr;

class Registration : public VaultDispatchTest {
 protected:
  // S_OK and the label of the component that answered, or the failure code and "".
  std::pair<HRESULT, std::string> Open(const char* text) {
    KROVVSURLConnection connection;
    const std::size_t before = _probe->OpenCalls().size();
    const HRESULT hr = KROVVSUrlAndStreamManager::OpenConnection(Url(text), connection, nullptr);
    // A failed open returns before the count is checked. A successful one must have reached a test
    // component exactly once, so this helper does not suit URLs that the framework or another
    // plug-in serves.
    if (FAILED(hr)) return {hr, ""};
    EXPECT_EQ(before + 1, _probe->OpenCalls().size());
    return {hr, LastOpenedBy()};
  }
};

// "schemes" is a comma-separated list that the component reads from its properties; "tvvs3" is not
// on it and stays unserved.
TEST_F(Registration, ByCallInitialisesTheComponentAndServesTheSchemesItAsksFor) {
  ASSERT_HR(S_OK,
            Register(Properties({{"label", "a"}, {"note", "hello"}, {"schemes", "tvvs,tvvs2"}})));
  ASSERT_EQ(1u, _probe->InitCalls().size());
  EXPECT_EQ("a", _probe->InitCalls()[0].label);
  EXPECT_EQ("hello", _probe->InitCalls()[0].note);
  EXPECT_EQ(1, _probe->LiveComponents());

  EXPECT_EQ(std::make_pair(S_OK, std::string("a")), Open("tvvs:one"));
  EXPECT_EQ(std::make_pair(S_OK, std::string("a")), Open("tvvs2:two"));
  EXPECT_HR(E_NOTIMPL, Open("tvvs3:three").first);
  // Schemes compare exactly.
  EXPECT_HR(E_NOTIMPL, Open("TVVS:one").first);
  EXPECT_EQ("", KROVVSUrlAndStreamManager::LastError());
}

// S_FALSE means that at least one requested scheme was refused. "second" loses "tvvs" but wins
// "tvvs3" and stays alive. "third" asks only for "tvvs3", which is taken by now, so the number of
// live components remains 2.
TEST_F(Registration, TheFirstComponentToAskForASchemeKeepsIt) {
  ASSERT_HR(S_OK, Register(Properties({{"label", "first"}})));
  EXPECT_HR(S_FALSE, Register(Properties({{"label", "second"}, {"schemes", "tvvs,tvvs3"}})));
  EXPECT_THAT(KROVVSUrlAndStreamManager::LastError(), HasSubstr("\"tvvs\""));
  EXPECT_THAT(KROVVSUrlAndStreamManager::LastError(), HasSubstr("first registration stays"));
  EXPECT_EQ("first", Open("tvvs:x").second);
  EXPECT_EQ("second", Open("tvvs3:x").second);
  EXPECT_EQ(2, _probe->LiveComponents());

  // A component left with no scheme of its own is not kept.
  EXPECT_HR(S_FALSE, Register(Properties({{"label", "third"}, {"schemes", "tvvs3"}})));
  EXPECT_EQ(2, _probe->LiveComponents());
  EXPECT_EQ("second", Open("tvvs3:x").second);
}

// Asking for "file" costs the component only that scheme: it still gets "tvvs", while the file URL
// opens without any call reaching it.
TEST_F(Registration, FileUrlsStayWithTheFramework) {
  EXPECT_HR(S_FALSE, Register(Properties({{"label", "greedy"}, {"schemes", "file,tvvs"}})));
  EXPECT_THAT(KROVVSUrlAndStreamManager::LastError(), HasSubstr("\"file\""));
  kro_test::TempDir dir;
  KROVVSURLConnection connection;
  ASSERT_HR(S_OK,
            KROVVSUrlAndStreamManager::OpenConnection(
                KROVVSUrl::FromFilePath((dir.path() / "f.bin").string()), connection, nullptr));
  EXPECT_TRUE(_probe->OpenCalls().empty());
  EXPECT_EQ("greedy", Open("tvvs:x").second);
}

// The reason is only a part of the expected error text; what names the test case.
struct FailedRegistration {
  const char* what;
  const char* module;
  const char* className;
  std::vector<std::pair<const char*, const char*>> properties;
  HRESULT result;
  const char* reason;
};

class FailedRegistrations : public Registration,
                            public testing::WithParamInterface<FailedRegistration> {};

// After the failure "tvvs" must still be unserved and no component alive, so a registration that
// stops halfway has to release what it created.
TEST_P(FailedRegistrations, RegisterNothingAndSayWhy) {
  const FailedRegistration& c = GetParam();
  KROVVSUnicodeStringHashtable properties;
  for (const auto& [key, value] : c.properties) properties.Put(key, value);
  EXPECT_HR(c.result,
            KROVVSUrlAndStreamManager::RegisterSoftComponent(c.module, c.className, properties));
  EXPECT_THAT(KROVVSUrlAndStreamManager::LastError(), HasSubstr(c.reason));
  EXPECT_EQ(0, _probe->LiveComponents());
  EXPECT_HR(E_NOTIMPL, Open("tvvs:x").first);
}

// A plain name that is not found gives E_FAIL, while a name containing a path is refused as a bad
// argument with E_INVALIDARG. A component that asks only for "file" fails with E_FAIL, unlike one
// whose schemes are merely taken, which gets S_FALSE.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedRegistrations,
    testing::Values(
        FailedRegistration{"module_not_found",
                           "KRONoSuchPlugin",
                           kComponent,
                           {},
                           E_FAIL,
                           "cannot load the module \"KRONoSuchPlugin\""},
        FailedRegistration{"module_name_with_path",
                           "../lib/KROTestVVSPlugin",
                           kComponent,
                           {},
                           E_INVALIDARG,
                           "cannot load the module"},
        FailedRegistration{"unknown_class",
                           kPlugin,
                           "KRONoSuchComponent",
                           {},
                           E_FAIL,
                           "creates no soft component \"KRONoSuchComponent\""},
        FailedRegistration{
            "init_fails", kPlugin, kComponent, {{"failInit", "yes"}}, E_FAIL, "Init failed"},
        FailedRegistration{
            "no_scheme", kPlugin, kComponent, {{"schemes", ""}}, E_FAIL, "offers no scheme"},
        FailedRegistration{
            "only_file", kPlugin, kComponent, {{"schemes", "file"}}, E_FAIL, "offers no scheme"}),
    [](const testing::TestParamInfo<FailedRegistration>& param) { return param.param.what; });

TEST_F(Registration, AModuleThatCannotBeLoadedGivesTheLoadersReason) {
  EXPECT_HR(E_FAIL,
            KROVVSUrlAndStreamManager::RegisterSoftComponent("KRONoSuchPlugin", kComponent, {}));
  const std::string loader = KROObjectModeler::LastLoadError();
  // Needed for the next check to mean anything: every text contains the empty string.
  ASSERT_FALSE(loader.empty());
  EXPECT_THAT(KROVVSUrlAndStreamManager::LastError(), HasSubstr(loader));
}

// Either name being null is an invalid argument, whichever of the two it is.
TEST_F(Registration, NullNamesAreRefused) {
  EXPECT_HR(E_INVALIDARG,
            KROVVSUrlAndStreamManager::RegisterSoftComponent(nullptr, kComponent, {}));
  EXPECT_HR(E_INVALIDARG, KROVVSUrlAndStreamManager::RegisterSoftComponent(kPlugin, nullptr, {}));
}

// Registration from Vault.json, on the first URL of a scheme nobody serves.
class Configuration : public Registration {};

// Opening "tvvs4:x" applies the whole list, not just the entry that serves it. "one" comes first
// and gets "tvvs"; "two" asks for "tvvs" and "tvvs4" and keeps only the latter. The refused scheme
// is reported in LastError although the open itself succeeded.
TEST_F(Configuration, RegistersTheListedComponentsInOrderOnFirstUse) {
  WriteVaultSettings(R"({"softComponents": [
      {"module": "KROTestVVSPlugin", "class": "KROTestVVSComponent",
       "properties": {"label": "one", "note": "first note"}},
      {"module": "KROTestVVSPlugin", "class": "KROTestVVSComponent",
       "properties": {"label": "two", "schemes": "tvvs,tvvs4"}}]})");
  EXPECT_TRUE(_probe->InitCalls().empty()) << "nothing happens before a URL needs it";

  EXPECT_EQ("two", Open("tvvs4:x").second);
  const auto inits = _probe->InitCalls();
  ASSERT_EQ(2u, inits.size());
  EXPECT_EQ("one", inits[0].label);
  EXPECT_EQ("first note", inits[0].note);
  EXPECT_EQ("two", inits[1].label);
  EXPECT_EQ("one", Open("tvvs:x").second);
  EXPECT_THAT(KROVVSUrlAndStreamManager::LastError(), HasSubstr("\"tvvs\""));

  // Applied once: a later change, or another unserved scheme, registers nothing more.
  WriteVaultSettings(R"({"softComponents": [{"module": "KROTestVVSPlugin",
      "class": "KROTestVVSComponent", "properties": {"schemes": "tvvs5"}}]})");
  // The new file does list "tvvs5", but settings already applied are not read again, so the number
  // of Init calls stays at 2.
  EXPECT_HR(E_NOTIMPL, Open("tvvs5:x").first);
  EXPECT_EQ(2u, _probe->InitCalls().size());

  // Until the components are dropped.
  KROVVSUrlAndStreamManager::UnregisterSoftComponents();
  EXPECT_EQ(0, _probe->LiveComponents());
  // Dropping the components also lets the settings be applied anew. This entry sets no label, so
  // the label is empty as it is for a failed open; only S_OK tells the two apart.
  EXPECT_EQ(std::make_pair(S_OK, std::string("")), Open("tvvs5:x"));
}

// The caller of the open sees only E_NOTIMPL, the code for an unserved scheme, and not the E_FAIL
// that a direct registration returns. LastError is the place where the cause, with the loader's
// own text, can be found.
TEST_F(Configuration, AModuleThatCannotBeLoadedLeavesItsSchemesUnservedWithTheReason) {
  WriteVaultSettings(
      R"({"softComponents": [{"module": "KRONoSuchPlugin", "class": "KROTestVVSComponent"}]})");
  EXPECT_HR(E_NOTIMPL, Open("tvvs:x").first);
  const std::string reason = KROVVSUrlAndStreamManager::LastError();
  EXPECT_THAT(reason, HasSubstr("cannot load the module \"KRONoSuchPlugin\""));
  EXPECT_THAT(reason, HasSubstr(KROObjectModeler::LastLoadError()));
}

struct BadSettings {
  const char* what;
  const char* json;
  const char* reason;
};

class BadVaultSettings : public Configuration, public testing::WithParamInterface<BadSettings> {};

// One fault rejects the whole file: entries are not registered one at a time until the bad one is
// met. The second open uses a scheme that the host default serves when there is no configuration,
// so its failure shows that a faulty file is not treated like a missing one.
TEST_P(BadVaultSettings, AreReportedRegisterNothingAndNeverFallBackToTheDefault) {
  WriteVaultSettings(GetParam().json);
  EXPECT_HR(E_NOTIMPL, Open("tvvs:x").first)
      << "a file with a fault registers nothing, not even its good entry";
  EXPECT_HR(E_NOTIMPL, Open("zub:(0123456789ABCDEF0123456789ABCDEF)SDv1(x)").first)
      << "the host default must not step in";
  EXPECT_THAT(KROVVSUrlAndStreamManager::LastError(), HasSubstr(GetParam().reason));
}

// A macro rather than a constant, because the cases rely on adjacent string literals being joined
// into one text.
#define GOOD_ENTRY \
  R"({"module": "KROTestVVSPlugin", "class": "KROTestVVSComponent", "properties": {"label": "good"}})"

// Entries are counted from 1: with the good entry in front, the one lacking "module" is reported
// as entry 2. In the "not_json" case the text is 20 characters long, so the error is placed at
// column 21, just past its end. Most cases carry the good entry next to the bad one to show that
// it is not registered either.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadVaultSettings,
    testing::Values(
        BadSettings{"not_json", "{\"softComponents\": [",
                    "Vault.json: line 1, column 21: syntax error"},
        BadSettings{"misspelt_key", "{\"softComponent\": [" GOOD_ENTRY "]}",
                    "Vault.json: unknown key \"softComponent\"; expected only \"softComponents\""},
        BadSettings{"list_not_an_array", R"({"softComponents": {"module": "KROTestVVSPlugin"}})",
                    "Vault.json: \"softComponents\" is not an array"},
        BadSettings{"entry_without_class",
                    "{\"softComponents\": [{\"module\": \"KROTestVVSPlugin\"}, " GOOD_ENTRY "]}",
                    "Vault.json: soft component entry 1: \"class\" is missing; expected a text"},
        BadSettings{"entry_without_module",
                    "{\"softComponents\": [" GOOD_ENTRY ", {\"class\": \"KROTestVVSComponent\"}]}",
                    "Vault.json: soft component entry 2: \"module\" is missing"},
        BadSettings{"entry_unknown_key",
                    "{\"softComponents\": [{\"module\": \"KROTestVVSPlugin\", \"class\": "
                    "\"KROTestVVSComponent\", \"propreties\": {}}, " GOOD_ENTRY "]}",
                    "Vault.json: soft component entry 1: unknown key \"propreties\""},
        BadSettings{"property_not_text",
                    "{\"softComponents\": [{\"module\": \"KROTestVVSPlugin\", \"class\": "
                    "\"KROTestVVSComponent\", \"properties\": {\"label\": 3}}, " GOOD_ENTRY "]}",
                    "Vault.json: soft component entry 1: \"properties\": \"label\" is not a text"},
        BadSettings{"entry_not_an_object",
                    "{\"softComponents\": [\"KROTestVVSPlugin\", " GOOD_ENTRY "]}",
                    "Vault.json: soft component entry 1: not an object"}),
    [](const testing::TestParamInfo<BadSettings>& param) { return param.param.what; });

}  // namespace
}  // namespace vault_dispatch
