// `vvs config`: the settings in force with their sources, and the large-file roots
// written so that large files travel with no environment variable set.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "KROTestSupport.h"
#include "VvsListing.h"
#include "VvsWorkspace.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The text with ROOT and SETTINGS standing for the workspace's folders.
std::string Expand(const VvsWorkspace& ws, std::string text) {
  for (const auto& [word, path] : {std::pair<std::string, std::string>{"SETTINGS", ws.Settings()},
                                   std::pair<std::string, std::string>{"ROOT", ws.Root()}}) {
    // The search goes on behind the inserted path. Starting again at its beginning would loop
    // forever if the path itself held the word.
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + path.size()))
      text.replace(at, word.size(), path);
  }
  return text;
}

struct SettingsFile {
  // Joined to the settings folder as it stands, so "../data/secrets/LocalStore.key" reaches the
  // data folder beside it.
  const char* name;  // under the settings folder
  const char* content;
  // Private to the owner by default, because vvs refuses a file of secrets that others can read;
  // cases that want that refusal give a wider mode.
  fs::perms mode = fs::perms::owner_read | fs::perms::owner_write;
};

// The mode is set after the content is written, which makes it exact whatever the process's umask
// is, and lets a mode without write permission be used too.
void WriteSettings(const VvsWorkspace& ws, const std::vector<SettingsFile>& files) {
  for (const SettingsFile& file : files) {
    const fs::path path = ws.Write(ws.Settings() / file.name, Expand(ws, file.content));
    fs::permissions(path, file.mode);
  }
}

// Runs vvs in the workspace with its environment changed: "NAME=VALUE" sets (replacing
// the workspace's value; VALUE expanded), "-NAME" removes.
VvsRun::Result RunWith(const VvsWorkspace& ws, const std::vector<std::string>& changes,
                       const std::vector<std::string>& arguments = {"config"}) {
  // Works on a copy of the workspace's environment, so the changes hold for this one run. They are
  // applied in order, and a later change of the same name replaces an earlier one.
  std::vector<std::string> env = ws.Environment();
  for (const std::string& change : changes) {
    const bool remove = change[0] == '-';
    const std::string name = remove ? change.substr(1) : change.substr(0, change.find('='));
    // The old entry goes even when a new one follows: two entries of one name would leave it open
    // which of them the program reads.
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
    // Takes what follows the first "=", blanks included: "KRO_ZUB_COMPRESS_CHECKIN= Yes " sets "
    // Yes ". "PCSNOFWRITE=" defines the variable with an empty value, which is not the same as
    // removing it with "-PCSNOFWRITE".
    if (!remove) env.push_back(name + "=" + Expand(ws, change.substr(name.size() + 1)));
  }
  VvsRun run(ws.Root() / "config-capture");
  return run.Run(VVS_PROGRAM, arguments, env, ws.Input());
}

// The row of setting in the text output ("" when there is none).
std::string RowOf(const std::string& out, const std::string& setting) {
  // The tab belongs to the comparison, so that "store Main" does not find the row of "store Main
  // secret". The first matching row is returned, without its line end; a second one would go
  // unnoticed here.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(setting + "\t", 0) == 0) return line;
  return "";
}

// Goes the whole way: config writes the file, a second run shows its values with the file as their
// source, then put and get carry a file through the new roots. The workspace is made with kMissing
// so that the roots can come from the written file.
TEST(ConfigLargeFile, WritesRootsTheLargeFilesThenTravelThrough) {
  VvsWorkspace ws(VvsWorkspace::LargeFileRoots::kMissing);
  const fs::path root = ws.Root() / "lf-roots";
  const VvsRun::Result written = ws.Vvs({"config", "large-file", "--root", root.string()});
  ASSERT_EQ(written.exitCode, 0) << written.failure << written.err;
  // The mask leaves the nine permission bits, which must be exactly read and write for the owner,
  // the mode that WriteSettings uses by default.
  EXPECT_EQ(fs::status(ws.Settings() / "LargeFile.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const VvsRun::Result shown = ws.Vvs({"config"});
  ASSERT_EQ(shown.exitCode, 0) << shown.failure << shown.err;
  const std::string file = (ws.Settings() / "LargeFile.json").string();
  // The blank before the closing quote is part of the key. The same key without it is refused as
  // unknown, as the misspelt_key case below shows.
  EXPECT_TRUE(Contains(shown.out, "UnixLFRootWorkingDir\t" + (root / "work").string() + "\tfile " +
                                      file + " key \"UnixWorkingDirectory \"\n"))
      << shown.out;
  EXPECT_TRUE(Contains(shown.out, "LFServerType\t1\tfile ")) << shown.out;

  const std::string bytes = "a large file, small for the test\n";
  // The source, and the folder that get writes to further down, both lie under the work folder
  // that the first run set up.
  const fs::path source = ws.Write(root / "work" / "model.bin", bytes);
  const VvsRun::Result put = ws.Vvs({"put", "--large", source.string()});
  ASSERT_EQ(put.exitCode, 0) << put.failure << put.err;
  const VvsListing stored = VvsListing::Parse(VvsListing::Command::kPut, false, put.out);
  // Has to stop the test on failure, because rows[0] is read next.
  ASSERT_EQ(stored.rows.size(), 1u) << put.out;
  EXPECT_EQ(stored.rows[0].store, "LocalLargeFileStore");
  const fs::path back = root / "work" / "back";
  const VvsRun::Result get = ws.Vvs({"get", "--large", "--to", back.string(), stored.rows[0].url});
  EXPECT_EQ(get.exitCode, 0) << get.failure << get.err;
  EXPECT_EQ(kro_test::ReadFile(back / "model.bin"), bytes);
}

struct ConfigFailureCase {
  const char* label;
  // Also what the file must still hold after the run; with null there must be no file afterwards.
  const char* existing;  // LargeFile.json before the run; null: none
  std::vector<std::string> arguments;
  int exitCode;
  const char* said;  // on standard error
};

// Shows the label when a case fails. The struct holds pointers and a vector, whose raw bytes would
// tell a reader nothing.
void PrintTo(const ConfigFailureCase& c, std::ostream* os) { *os << c.label; }

class ConfigFailure : public testing::TestWithParam<ConfigFailureCase> {};

// Covers both plain "config" reading a bad file and "config large-file" refusing to write one.
// Neither may touch LargeFile.json.
TEST_P(ConfigFailure, IsNamedAndLeavesTheFileAsItWas) {
  const ConfigFailureCase& c = GetParam();
  VvsWorkspace ws(VvsWorkspace::LargeFileRoots::kMissing);
  const fs::path file = ws.Settings() / "LargeFile.json";
  if (c.existing != nullptr) ws.Write(file, c.existing);
  std::vector<std::string> arguments = c.arguments;
  // The parameter is const, so the copy is changed. Here ROOT must be the whole argument and
  // becomes a folder named "roots" inside the workspace, unlike in Expand, where it stands for the
  // workspace's root itself.
  for (std::string& a : arguments)
    if (a == "ROOT") a = (ws.Root() / "roots").string();
  const VvsRun::Result run = ws.Vvs(arguments);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.failure << run.err;
  EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
  // Compared byte for byte: a run that rewrote the file in another layout would fail here even if
  // the settings meant the same.
  if (c.existing != nullptr) {
    EXPECT_EQ(kro_test::ReadFile(file), c.existing);
  } else {
    EXPECT_FALSE(fs::exists(file));
  }
}

// The statuses tell the kinds of failure apart: 3 for a settings file that is refused, 1 for a
// file that exists when --force is not given, 2 for a command line that is wrong in itself. The
// last three cases start without a file and check that a wrong command line does not create one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFailure,
    testing::Values(
        ConfigFailureCase{"misspelt_key",
                          "{\"UnixWorkingDirectory\": \"/w\"}\n",
                          {"config"},
                          3,
                          "unknown key \"UnixWorkingDirectory\""},
        ConfigFailureCase{"server_type_out_of_range",
                          "{\"LFServerType \": 7}\n",
                          {"config"},
                          3,
                          "LargeFile.json"},
        ConfigFailureCase{"exists_without_force",
                          "{}\n",
                          {"config", "large-file", "--root", "ROOT"},
                          1,
                          "exists; use --force"},
        ConfigFailureCase{"no_root", nullptr, {"config", "large-file"}, 2, "needs --root"},
        ConfigFailureCase{"unknown_subcommand", nullptr, {"config", "stores"}, 2, "large-file"},
        ConfigFailureCase{"json_with_large_file",
                          nullptr,
                          {"config", "large-file", "--root", "ROOT", "--json"},
                          2,
                          "--json goes with"}),
    [](const testing::TestParamInfo<ConfigFailureCase>& row) {
      return std::string(row.param.label);
    });

// Each setting shown with the value in force and the source it came from.
struct SourceCase {
  const char* label;
  std::vector<std::string> environment;  // changes to the workspace's (RunWith)
  std::vector<SettingsFile> files;
  // This and the next two fields are joined by tabs into the expected row. ROOT and SETTINGS may
  // stand in the value and the source, since the joined row goes through Expand.
  const char* setting;
  const char* value;
  const char* source;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.label; }

class ConfigSource : public testing::TestWithParam<SourceCase> {};

// Compares the whole row, so a right value with a wrong source fails too.
TEST_P(ConfigSource, ShowsTheValueInForceAndWhereItComesFrom) {
  const SourceCase& c = GetParam();
  VvsWorkspace ws;
  // Some cases configure a store in this folder. Without it the run would end with status 3, as
  // the store_folder_missing case shows.
  fs::create_directories(ws.Root() / "main");
  WriteSettings(ws, c.files);
  const VvsRun::Result run = RunWith(ws, c.environment);
  EXPECT_EQ(run.exitCode, 0) << run.failure << run.err;
  EXPECT_EQ(RowOf(run.out, c.setting),
            Expand(ws, std::string(c.setting) + "\t" + c.value + "\t" + c.source))
      << run.out;
}

// Shared by the source cases and the broken ones. WriteSettings puts in the real path for ROOT. As
// the entry holds a secret, the file's mode decides whether it is accepted.
const char* const kMainStore =
    R"({"stores": [{"name": "Main", "actionUrl": "file://ROOT/main", "secret": "s3cr3t-main"}]})";

// The cases show the order of precedence: the environment wins over the file, and the file over
// the default. With "srv-env" in the variable and "srv-file" in Provider.json, the row says
// "srv-env". Several "by environment" cases change nothing, because the workspace sets those
// variables already; their "by file" or default counterparts remove the variable first, as
// audit_by_file does. In ticket_lifetime_by_file the value equals the default of 3600, so the
// source is what tells the two apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigSource,
    testing::Values(
        SourceCase{"connection_by_environment",
                   {"KRO_CONNECTION_STRING1=srv-env"},
                   {{"Provider.json", R"({"ConnectionString1": "srv-file"})"}},
                   "KRO_CONNECTION_STRING1",
                   "srv-env",
                   "environment KRO_CONNECTION_STRING1"},
        SourceCase{"connection_by_file",
                   {},
                   {{"Provider.json", R"({"ConnectionString1": "srv-file"})"}},
                   "KRO_CONNECTION_STRING1",
                   "srv-file",
                   "file SETTINGS/Provider.json key \"ConnectionString1\""},
        SourceCase{"connection_defaulted",
                   {},
                   {{"Provider.json", R"({"ConnectionString1": "srv-file"})"}},
                   "KRO_CONNECTION_STRING2",
                   "kro-vault",
                   "default"},
        SourceCase{"audit_by_environment",
                   {},
                   {{"Audit.json", R"({"AuditFile": "/var/audit.log"})"}},
                   "KRO_AUDIT_LOG",
                   "ROOT/audit.log",
                   "environment KRO_AUDIT_LOG"},
        SourceCase{"audit_by_file",
                   {"-KRO_AUDIT_LOG"},
                   {{"Audit.json", R"({"AuditFile": "/var/audit.log"})"}},
                   "KRO_AUDIT_LOG",
                   "/var/audit.log",
                   "file SETTINGS/Audit.json key \"AuditFile\""},
        SourceCase{
            "audit_unset", {"-KRO_AUDIT_LOG"}, {}, "KRO_AUDIT_LOG", "", "unset (no audit records)"},
        SourceCase{"compression_by_environment",
                   {"KRO_ZUB_COMPRESS_CHECKIN= Yes "},
                   {{"Network.json", R"({"CompressCheckin": false})"}},
                   "KRO_ZUB_COMPRESS_CHECKIN",
                   "on",
                   "environment KRO_ZUB_COMPRESS_CHECKIN"},
        SourceCase{"compression_by_file",
                   {},
                   {{"Network.json", R"({"CompressCheckout": 1})"}},
                   "KRO_ZUB_COMPRESS_CHECKOUT",
                   "on",
                   "file SETTINGS/Network.json key \"CompressCheckout\""},
        SourceCase{"compression_defaulted",
                   {},
                   {{"Network.json", R"({"CompressCheckout": 1})"}},
                   "KRO_ZUB_COMPRESS_CHECKIN",
                   "off",
                   "default"},
        SourceCase{"large_file_root_by_environment",
                   {},
                   {{"LargeFile.json", R"({"UnixWorkingDirectory ": "/elsewhere"})"}},
                   "UnixLFRootWorkingDir",
                   "ROOT/lf/work",
                   "environment UnixLFRootWorkingDir"},
        SourceCase{"ticket_lifetime_by_file",
                   {},
                   {{"Stores.json", R"({"TicketLifetimeSeconds": 3600})"}},
                   "TicketLifetimeSeconds",
                   "3600",
                   "file SETTINGS/Stores.json key \"TicketLifetimeSeconds\""},
        SourceCase{"ticket_lifetime_defaulted", {}, {}, "TicketLifetimeSeconds", "3600", "default"},
        SourceCase{"network_by_file",
                   {},
                   {{"Stores.json", R"({"network": {"retries": 2}})"}},
                   "network retries",
                   "2",
                   "file SETTINGS/Stores.json key \"retries\" in \"network\""},
        SourceCase{"network_defaulted",
                   {},
                   {{"Stores.json", R"({"network": {"retries": 2}})"}},
                   "network connectTimeoutSeconds",
                   "10",
                   "default"},
        SourceCase{"embedded_store",
                   {},
                   {},
                   "store LocalLargeFileStore",
                   "largefile file://ROOT/data/stores/LocalLargeFileStore",
                   "default"},
        SourceCase{"configured_store",
                   {},
                   {{"Stores.json", kMainStore}},
                   "store Main",
                   "ordinary file://ROOT/main",
                   "file SETTINGS/Stores.json store entry 1"},
        SourceCase{"store_secret_by_file",
                   {},
                   {{"Stores.json", kMainStore}},
                   "store Main secret",
                   "(set, hidden)",
                   "file SETTINGS/Stores.json key \"secret\" in store entry 1"},
        SourceCase{"store_secret_by_environment",
                   {"KRO_STORE_SECRET_Main=another"},
                   {{"Stores.json", kMainStore}},
                   "store Main secret",
                   "(set, hidden)",
                   "environment KRO_STORE_SECRET_Main"},
        SourceCase{"store_of_a_store_server",
                   {},
                   {{"Stores.json",
                     R"({"stores": [{"name": "Net", "actionUrl": "http://127.0.0.1:9/stores/Net",
                                     "kind": "largefile"}], "credential": "h:t"})"}},
                   "store Net",
                   "largefile http://127.0.0.1:9/stores/Net",
                   "file SETTINGS/Stores.json store entry 1"},
        SourceCase{"embedded_store_secret_by_key_file",
                   {},
                   {{"../data/secrets/LocalStore.key", "0123456789abcdef"}},
                   "store LocalStore secret",
                   "(set, hidden)",
                   "file ROOT/data/secrets/LocalStore.key"},
        SourceCase{"embedded_store_secret_made_later",
                   {},
                   {},
                   "store LocalStore secret",
                   "",
                   "unset (made on first use as ROOT/data/secrets/LocalStore.key)"},
        SourceCase{"credential_by_file",
                   {},
                   {{"Stores.json", R"({"credential": "host-a:token-a"})"}},
                   "KRO_STORE_CREDENTIAL",
                   "(set, hidden)",
                   "file SETTINGS/Stores.json key \"credential\""},
        SourceCase{"credential_by_environment",
                   {"KRO_STORE_CREDENTIAL=host-b:token-b"},
                   {{"Stores.json", R"({"credential": "host-a:token-a"})"}},
                   "KRO_STORE_CREDENTIAL",
                   "(set, hidden)",
                   "environment KRO_STORE_CREDENTIAL"},
        SourceCase{"data_folder_by_environment",
                   {},
                   {},
                   "data folder",
                   "ROOT/data",
                   "environment KRO_DATA_DIR"},
        SourceCase{"vault_index",
                   {},
                   {},
                   "vault index",
                   "SETTINGS/vault-index.sqlite",
                   "default (in the settings folder)"},
        SourceCase{"temporary_folder_by_environment",
                   {},
                   {},
                   "KROTemp",
                   "ROOT/tmp",
                   "environment KROTemp"},
        SourceCase{"temporary_folder_defaulted",
                   {"-KROTemp"},
                   {},
                   "KROTemp",
                   "(a private folder for each run of vvs)",
                   "default"},
        SourceCase{"switch_defined_empty",
                   {"PCSNOFWRITE="},
                   {},
                   "PCSNOFWRITE",
                   "",
                   "environment PCSNOFWRITE"}),
    [](const testing::TestParamInfo<SourceCase>& row) { return std::string(row.param.label); });

// A settings file broken in a typical way: the status is 3 and standard error names the
// file and the key; the other settings are still shown.
struct BrokenCase {
  const char* label;
  // Changes to the workspace's environment, in the form RunWith takes.
  std::vector<std::string> environment;
  std::vector<SettingsFile> files;
  std::vector<std::string> said;  // each on standard error
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.label; }

class ConfigBroken : public testing::TestWithParam<BrokenCase> {};

// One bad setting must not hide the others: vvs reports the problem on standard error and still
// prints its table on standard output.
TEST_P(ConfigBroken, IsNamedWithItsKeyAndTheRestStillShown) {
  const BrokenCase& c = GetParam();
  VvsWorkspace ws;
  fs::create_directories(ws.Root() / "main");
  WriteSettings(ws, c.files);
  const VvsRun::Result run = RunWith(ws, c.environment);
  EXPECT_EQ(run.exitCode, 3) << run.failure << run.err;
  // The texts are looked for one by one, so their order and the wording between them are free.
  for (const std::string& said : c.said)
    EXPECT_TRUE(Contains(run.err, Expand(ws, said))) << run.err;
  // Serves as the sample of "the rest". Its value comes from the environment, so it must show up
  // even in the cases where LargeFile.json itself is broken.
  EXPECT_EQ(RowOf(run.out, "UnixLFRootStagingDir"),
            Expand(ws, "UnixLFRootStagingDir\tROOT/lf/staging\tenvironment UnixLFRootStagingDir"))
      << run.out;
}

// Covers bad JSON, unknown keys, wrong types, values out of range, files with too open a mode, and
// stores that lack a folder, a secret or a credential. The two files refused for their mode are
// given 0644 and 0604, and the message has to name the cure, "chmod 600". The last case breaks
// three files at once and expects all three to be named, so a run that stopped at the first
// problem would fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigBroken,
    testing::Values(
        BrokenCase{"stores_not_json",
                   {},
                   {{"Stores.json", "{\"stores\": ["}},
                   {"SETTINGS/Stores.json: line 1"}},
        BrokenCase{"stores_unknown_key",
                   {},
                   {{"Stores.json", R"({"store": []})"}},
                   {"SETTINGS/Stores.json", "unknown key \"store\""}},
        BrokenCase{"stores_out_of_range",
                   {},
                   {{"Stores.json", R"({"TicketLifetimeSeconds": 5})"}},
                   {"SETTINGS/Stores.json", "\"TicketLifetimeSeconds\""}},
        BrokenCase{
            "store_folder_missing",
            {},
            {{"Stores.json",
              R"({"stores": [{"name": "Gone", "actionUrl": "file://ROOT/gone", "secret": "s"}]})"}},
            {"store Gone", "its folder ROOT/gone does not exist", "mount the disk"}},
        BrokenCase{"network_wrong_type",
                   {},
                   {{"Stores.json", R"({"network": {"retries": "many"}})"}},
                   {"SETTINGS/Stores.json", "\"retries\""}},
        BrokenCase{"secrets_file_not_private",
                   {},
                   {{"Stores.json", kMainStore,
                     fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::others_read}},
                   {"SETTINGS/Stores.json", "chmod 600"}},
        BrokenCase{
            "store_server_without_credential",
            {},
            {{"Stores.json",
              R"({"stores": [{"name": "Net", "actionUrl": "http://127.0.0.1:9/stores/Net"}]})"}},
            {"Net", "expected a host credential"}},
        BrokenCase{"embedded_key_file_not_private",
                   {},
                   {{"../data/secrets/LocalStore.key", "0123456789abcdef",
                     fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read}},
                   {"ROOT/data/secrets/LocalStore.key", "chmod 600"}},
        BrokenCase{
            "store_without_secret",
            {},
            {{"Stores.json", R"({"stores": [{"name": "Main", "actionUrl": "file://ROOT/main"}]})"}},
            {"Main", "KRO_STORE_SECRET_Main"}},
        BrokenCase{"provider_wrong_type",
                   {},
                   {{"Provider.json", R"({"ConnectionString1": ["a"]})"}},
                   {"SETTINGS/Provider.json", "\"ConnectionString1\""}},
        BrokenCase{"audit_misspelt_key",
                   {"-KRO_AUDIT_LOG"},
                   {{"Audit.json", R"({"Auditfile": "/var/audit.log"})"}},
                   {"SETTINGS/Audit.json", "unknown key \"Auditfile\""}},
        BrokenCase{"network_switch_no_word",
                   {},
                   {{"Network.json", R"({"CompressCheckin": "maybe"})"}},
                   {"SETTINGS/Network.json", "\"CompressCheckin\""}},
        BrokenCase{"large_file_wrong_type",
                   {},
                   {{"LargeFile.json", R"({"LFServerType ": "unix"})"}},
                   {"SETTINGS/LargeFile.json", "\"LFServerType \""}},
        BrokenCase{"compression_variable_no_word",
                   {"KRO_ZUB_COMPRESS_CHECKOUT=sometimes"},
                   {},
                   {"KRO_ZUB_COMPRESS_CHECKOUT is \"sometimes\""}},
        BrokenCase{"every_problem_told",
                   {},
                   {{"Stores.json", R"({"store": []})"},
                    {"Provider.json", R"({"ConnectionString3": "x"})"},
                    {"LargeFile.json", "not json"}},
                   {"SETTINGS/Stores.json", "SETTINGS/Provider.json", "\"ConnectionString3\"",
                    "SETTINGS/LargeFile.json"}}),
    [](const testing::TestParamInfo<BrokenCase>& row) { return std::string(row.param.label); });

// Secrets and the host credential, set in the file and in the environment, reach neither
// output nor the error log, not even in part, whether the settings are accepted or
// refused.
TEST(ConfigSecrets, NeverShown) {
  // The two halves of a credential are listed apart, so that showing just the host or just the
  // token is caught as well.
  const std::vector<std::string> secrets = {"file-secret-7f3a", "env-secret-41d0",
                                            "cred-host-5b1e",   "cred-token-9c2e",
                                            "env-host-0a7d",    "env-token-c3f8"};
  // The first mode, 0600, is accepted; the second, 0604, lets others read the file and is refused.
  // The messages of a refusal are one more place where a secret could slip out.
  for (const fs::perms mode :
       {fs::perms::owner_read | fs::perms::owner_write,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read}) {
    for (const char* format : {"", "--json"}) {
      // A new workspace for each of the four rounds, so that the settings and the error log belong
      // to one run.
      VvsWorkspace ws;
      fs::create_directories(ws.Root() / "main");
      fs::create_directories(ws.Root() / "other");
      // Main has its secret in the file, Other gets one from the environment below, and the
      // credential is given in both places. So the value that is overridden is also searched for,
      // not just the one in force.
      WriteSettings(ws, {{"Stores.json",
                          R"({"stores": [
                               {"name": "Main", "actionUrl": "file://ROOT/main",
                                "secret": "file-secret-7f3a"},
                               {"name": "Other", "actionUrl": "file://ROOT/other"}],
                              "credential": "cred-host-5b1e:cred-token-9c2e"})",
                          mode}});
      std::vector<std::string> arguments{"config"};
      // The text form is asked for by passing no flag; an empty string pushed here would reach vvs
      // as an argument of its own.
      if (*format != '\0') arguments.push_back(format);
      const VvsRun::Result run = RunWith(ws,
                                         {"KRO_STORE_SECRET_Other=env-secret-41d0",
                                          "KRO_STORE_CREDENTIAL=env-host-0a7d:env-token-c3f8"},
                                         arguments);
      // Read after the run has ended, so that it holds whatever that run logged.
      const std::string errorLog = kro_test::ReadFile(ws.ErrorLog());
      EXPECT_EQ(run.exitCode, mode == (fs::perms::owner_read | fs::perms::owner_write) ? 0 : 3)
          << run.err;
      // Keeps the checks below from passing for nothing: the output must have rows for secrets,
      // with the placeholder in place of the value, even when the file's mode is refused.
      EXPECT_TRUE(Contains(run.out, "(set, hidden)")) << run.out;
      for (const std::string& secret : secrets) {
        EXPECT_FALSE(Contains(run.out, secret)) << secret << " in\n" << run.out;
        EXPECT_FALSE(Contains(run.err, secret)) << secret << " in\n" << run.err;
        EXPECT_FALSE(Contains(errorLog, secret)) << secret << " in\n" << errorLog;
      }
    }
  }
}

// --json gives one object per row of the text output, with the same three fields.
TEST(ConfigJson, OneObjectPerSettingAsTheTextShows) {
  // Runs the same settings twice, as text and as JSON, and matches the rows by the setting's name,
  // so the order of the rows does not matter.
  VvsWorkspace ws;
  // In the raw string the backslash and the "t" are a JSON escape, so the setting's value holds a
  // real tab, the character that separates fields in the text output.
  WriteSettings(ws, {{"Provider.json", R"({"ConnectionString1": "tab\there"})"}});
  const VvsRun::Result text = RunWith(ws, {});
  const VvsRun::Result json = RunWith(ws, {}, {"config", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  ASSERT_EQ(text.exitCode, 0) << text.err;
  std::istringstream lines(json.out);
  std::set<std::string> settings;
  for (std::string line; std::getline(lines, line);) {
    // With false as the last argument a parse error gives a discarded value instead of an
    // exception; it is not an object, so the next line stops the test and prints the line.
    const nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(row.is_object()) << line;
    ASSERT_EQ(row.size(), 3u) << line;
    const std::string setting = row.at("setting").get<std::string>();
    // insert reports false for a name already seen. This matters because RowOf returns the first
    // match and would compare both objects with the same row.
    EXPECT_TRUE(settings.insert(setting).second) << "twice: " << setting;
    EXPECT_TRUE(row.at("value").is_string() && row.at("source").is_string()) << line;
    // That value is quoted in the text (checked below); the others read the same.
    if (setting == "KRO_CONNECTION_STRING1") {
      // JSON gives back the plain value with its tab, with none of the quoting that the text
      // output adds.
      EXPECT_EQ(row.at("value"), "tab\there");
    } else {
      EXPECT_EQ(RowOf(text.out, setting), setting + "\t" + row.at("value").get<std::string>() +
                                              "\t" + row.at("source").get<std::string>());
    }
  }
  // The loop shows that what JSON holds is in the text; equal counts show that the text has no
  // further rows. Counting line ends works because a row takes exactly one line.
  EXPECT_EQ(settings.size(),
            static_cast<std::size_t>(std::count(text.out.begin(), text.out.end(), '\n')));
  // Here the tab has become a backslash and a "t" between double quotes, so the row still splits
  // into three fields.
  EXPECT_TRUE(Contains(RowOf(text.out, "KRO_CONNECTION_STRING1"), "\"tab\\there\"")) << text.out;
}

// A settings folder whose name holds a tab or a line end still gives rows of three
// fields, one per line: values are quoted, sources escaped.
TEST(ConfigRows, StayThreeFieldsWhateverTheFolderIsCalled) {
  // The folder's name turns up in values, such as the path of the vault index, and in sources,
  // such as the file a setting came from, so both have to cope with it.
  VvsWorkspace ws;
  const fs::path folder = ws.Root() / "odd\tsettings\nfolder";
  ws.Write(folder / "Provider.json", R"({"ConnectionString1": "srv"})");
  // Points vvs to the odd folder in place of the workspace's own settings folder.
  const VvsRun::Result run = RunWith(ws, {"KRO_SETTINGS_DIR=" + folder.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream lines(run.out);
  // Two tabs make three fields. A raw tab from the folder's name would give a row more than two,
  // and a raw line end would break one row into two lines with too few.
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
  // The doubled backslashes stand for single ones: the source shows the tab and the line end as
  // two characters each, without quotes around the path. "srv" holds nothing special and is
  // printed as it is.
  EXPECT_EQ(RowOf(run.out, "KRO_CONNECTION_STRING1"),
            "KRO_CONNECTION_STRING1\tsrv\tfile " + ws.Root().string() +
                "/odd\\tsettings\\nfolder/Provider.json key \"ConnectionString1\"")
      << run.out;
}

}  // namespace
