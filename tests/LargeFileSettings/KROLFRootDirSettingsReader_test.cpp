// Reading the large-file settings: which place each value comes from, in what order,
// and when the reading fails. A double stands for the environment and the repository;
// the last group runs the same rules against the real environment and settings files.
#include "KROLFRootDirSettingsReader.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KROLFSystemSettingSource.h"
#include "KROSettingRepository.h"
#include "LargeFileTestSupport.h"

namespace {

using Type = LFRootDirWrapper::KROServerType;
using Env = std::map<std::string, std::string>;
using Texts = std::map<std::string, std::string>;
using Numbers = std::map<std::string, unsigned int>;

// Serves values from three maps that a test fills in and writes down each lookup, hit or miss,
// before answering it. The record lets the tests check the order of the reading and also which
// places were left alone.
class FakeSettingSource final : public KROILFSettingSource {
 public:
  // Keyed by the plain variable name. An entry with an empty value is a variable that is set but
  // empty, which differs from having no entry.
  Env env;
  Texts texts;
  Numbers numbers;
  std::vector<std::string> lookups;  // "env:<name>", "text:<key>", "number:<key>"

  const char* GetEnvironment(const char* name) override {
    lookups.push_back(std::string("env:") + name);
    const auto it = env.find(name);
    // Null means not set, while a set but empty variable gives a pointer to "". The reader depends
    // on that difference for LFServerType. The pointer leads into the map's own string, so it
    // holds only as long as that entry is neither changed nor erased.
    return it == env.end() ? nullptr : it->second.c_str();
  }
  bool ReadText(const char* key, KROUnicodeString& value) override {
    lookups.push_back(std::string("text:") + key);
    const auto it = texts.find(key);
    // On a miss the output is left as the caller passed it, so only the returned bool tells
    // whether a value was found.
    if (it == texts.end()) return false;
    value = KROUnicodeString(it->second);
    return true;
  }
  // Gives the number as stored, with no range check, so the tests can hand the reader values such
  // as 0 and 3.
  bool ReadUnsigned(const char* key, unsigned int& value) override {
    lookups.push_back(std::string("number:") + key);
    const auto it = numbers.find(key);
    if (it == numbers.end()) return false;
    value = it->second;
    return true;
  }
  // A fixed wording built from both names, so a test can compare the whole problem text and see
  // which variable and key the reader passed. It is not recorded in lookups, because it explains a
  // miss and reads nothing.
  std::string WhyNotRead(const char* variable, const char* key) override {
    return std::string("looked at ") + variable + " and \"" + key + "\"";
  }
  int RepositoryLookups() const {
    int count = 0;
    // rfind with position 0 can match only at the start of the string, so it gives 0 for
    // "env:LFServerType" and npos for "text:UnixWorkingDirectory ". The comparison adds 1 for the
    // second kind, which makes both text and number lookups count as repository lookups.
    for (const auto& l : lookups) count += l.rfind("env:", 0) != 0;
    return count;
  }
};

// The repository keys end in a blank that belongs to the key, and they are worded differently from
// the environment names below. The values differ too, with /repo and R: here against /env and E:
// there, so a wrong result shows which place it came from.
const Texts kRepositoryRoots = {{"UnixWorkingDirectory ", "/repo/work"},
                                {"WindowsWorkingDirectory ", "R:\\work"},
                                {"UnixStagingDirectory ", "/repo/stage"},
                                {"WindowsStagingDirectory ", "R:\\stage"}};
// Holds the four roots only. Tests that want all five values from the environment add LFServerType
// through With.
const Env kEnvironmentRoots = {{"UnixLFRootWorkingDir", "/env/work"},
                               {"WindowsLFRootWorkingDir", "E:\\work"},
                               {"UnixLFRootStagingDir", "/env/stage"},
                               {"WindowsLFRootStagingDir", "E:\\stage"}};

// Takes the map by value, so the shared constant is copied and stays whole for the other cases.
Texts Without(Texts texts, const std::string& key) {
  texts.erase(key);
  return texts;
}
// Sets or replaces one variable in a copy. Called with {} it gives an environment holding just
// that variable.
Env With(Env env, const std::string& name, const std::string& value) {
  env[name] = value;
  return env;
}

// The roots are listed as Unix working, Windows working, Unix staging, Windows staging, which is
// the order in which the reader looks them up. The LFRootDirWrapper constructor takes them in
// another order, so values can't be copied across by position.
struct Expected {
  std::string unixWorking, windowsWorking, unixStaging, windowsStaging;
  Type type;
};

// One reading: what the environment and the repository hold, and what must come out.
struct ReadCase {
  const char* name;
  Env env;
  Texts texts;
  Numbers numbers;
  HRESULT hr;
  Expected expected;  // meaningful when hr is S_OK
  // Found by GoogleTest through the argument's type, so a failing case is printed by its name and
  // not as a dump of its bytes.
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

// The parameter carries all the input, so the fixture needs no state or set-up of its own.
class SettingsReading : public testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReading, GivesTheExpectedValuesOrFails) {
  const ReadCase& c = GetParam();
  FakeSettingSource source;
  source.env = c.env;
  source.texts = c.texts;
  source.numbers = c.numbers;
  KROUnicodeString keep("keep");
  LFRootDirWrapper settings;
  // A marker in the first value to be read. A failed reading must leave it there, even when the
  // Unix working root itself was found and a later value was missing, so the reader may fill in
  // the caller's object only once all five values are known. A successful reading must replace the
  // marker, not append to it.
  settings.setUnixLFRootWorkingDir(keep);

  std::string problem;
  // An ASSERT, because the checks below are chosen by the expected result and would mislead if the
  // actual one differed.
  ASSERT_HR(c.hr, KROLFRootDirSettingsReader::Read(source, settings, problem));

  if (c.hr == S_OK) {
    EXPECT_EQ(c.expected.unixWorking, settings.getUnixLFRootWorkingDir().str());
    EXPECT_EQ(c.expected.windowsWorking, settings.getWindowsLFRootWorkingDir().str());
    EXPECT_EQ(c.expected.unixStaging, settings.getUnixLFRootStagingDir().str());
    EXPECT_EQ(c.expected.windowsStaging, settings.getWindowsLFRootStagingDir().str());
    // The prefix is not among the five values read, so it must still be empty after a successful
    // reading.
    EXPECT_EQ("", settings.getPrefix().str());
    EXPECT_EQ(c.expected.type, settings.getServerType());
  } else {
    EXPECT_EQ("keep", settings.getUnixLFRootWorkingDir().str())
        << "settings changed by a failed reading";
  }
}

// The server type is stored as a number in the repository, so it goes through ReadUnsigned, while
// the roots go through ReadText. Its key ends in a blank as well.
const Numbers kType1 = {{"LFServerType ", 1}};
const Numbers kType2 = {{"LFServerType ", 2}};
// The digit at the end of these names is the server type: 1 goes with UnixServer and 2 with
// WindowsServer.
const Expected kFromRepository1{"/repo/work", "R:\\work", "/repo/stage", "R:\\stage",
                                LFRootDirWrapper::UnixServer};
const Expected kFromRepository2{"/repo/work", "R:\\work", "/repo/stage", "R:\\stage",
                                LFRootDirWrapper::WindowsServer};
const Expected kFromEnvironment1{"/env/work", "E:\\work", "/env/stage", "E:\\stage",
                                 LFRootDirWrapper::UnixServer};
const Expected kFromEnvironment2{"/env/work", "E:\\work", "/env/stage", "E:\\stage",
                                 LFRootDirWrapper::WindowsServer};
// Filler for the failing cases, where the test looks at the marker and never at these fields.
const Expected kNone{};

// Each value is settled separately, so one reading can mix both places. An empty root variable
// counts as not set and falls back to the repository, but an empty LFServerType counts as set: it
// reads as 0 and gives UnixServer even though the repository says 2. The numbers 0 and 3 from the
// double also give UnixServer, since the reader singles out only 2. Values are taken without
// trimming or changing separators, so a root of one blank is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReading,
    testing::Values(
        ReadCase{"AllFromRepository", {}, kRepositoryRoots, kType1, S_OK, kFromRepository1},
        ReadCase{"ServerType2FromRepository", {}, kRepositoryRoots, kType2, S_OK, kFromRepository2},
        ReadCase{"ServerType0FromRepository",
                 {},
                 kRepositoryRoots,
                 {{"LFServerType ", 0}},
                 S_OK,
                 kFromRepository1},
        ReadCase{"ServerType3FromRepository",
                 {},
                 kRepositoryRoots,
                 {{"LFServerType ", 3}},
                 S_OK,
                 kFromRepository1},
        ReadCase{"AllFromEnvironment",
                 With(kEnvironmentRoots, "LFServerType", "2"),
                 {},
                 {},
                 S_OK,
                 kFromEnvironment2},
        ReadCase{"EnvironmentBeatsRepository", With(kEnvironmentRoots, "LFServerType", "1"),
                 kRepositoryRoots, kType2, S_OK, kFromEnvironment1},
        ReadCase{"EmptyEnvironmentRootFallsBackToRepository",
                 With({}, "WindowsLFRootStagingDir", ""), kRepositoryRoots, kType1, S_OK,
                 kFromRepository1},
        ReadCase{"EmptyEnvironmentServerTypeCountsAsSetAndGivesType1", With({}, "LFServerType", ""),
                 kRepositoryRoots, kType2, S_OK, kFromRepository1},
        ReadCase{"MixedPlaces", With({}, "UnixLFRootStagingDir", "/env/stage"), kRepositoryRoots,
                 kType1, S_OK,
                 Expected{"/repo/work", "R:\\work", "/env/stage", "R:\\stage",
                          LFRootDirWrapper::UnixServer}},
        ReadCase{"ValuesAreUsedExactlyAsRead",
                 With({}, "UnixLFRootWorkingDir", "  /with blanks/ "),
                 {{"WindowsWorkingDirectory ", "R:/mixed\\seps\\"},
                  {"UnixStagingDirectory ", "relative/stage"},
                  {"WindowsStagingDirectory ", " "}},
                 kType1,
                 S_OK,
                 Expected{"  /with blanks/ ", "R:/mixed\\seps\\", "relative/stage", " ",
                          LFRootDirWrapper::UnixServer}},
        ReadCase{"MissingUnixWorkingRootFails",
                 {},
                 Without(kRepositoryRoots, "UnixWorkingDirectory "),
                 kType1,
                 E_FAIL,
                 kNone},
        ReadCase{"MissingWindowsWorkingRootFails",
                 {},
                 Without(kRepositoryRoots, "WindowsWorkingDirectory "),
                 kType1,
                 E_FAIL,
                 kNone},
        ReadCase{"MissingUnixStagingRootFails",
                 {},
                 Without(kRepositoryRoots, "UnixStagingDirectory "),
                 kType1,
                 E_FAIL,
                 kNone},
        ReadCase{"MissingWindowsStagingRootFailsEvenWithTheOtherFour",
                 {},
                 Without(kRepositoryRoots, "WindowsStagingDirectory "),
                 kType1,
                 E_FAIL,
                 kNone},
        ReadCase{"EmptyEnvironmentRootWithoutRepositoryValueFails",
                 With({}, "UnixLFRootWorkingDir", ""),
                 Without(kRepositoryRoots, "UnixWorkingDirectory "), kType1, E_FAIL, kNone},
        ReadCase{"MissingServerTypeFails", kEnvironmentRoots, kRepositoryRoots, {}, E_FAIL, kNone},
        ReadCase{"KeysWithoutTrailingBlankAreNotFound",
                 {},
                 {{"UnixWorkingDirectory", "/repo/work"},
                  {"WindowsWorkingDirectory", "R:\\work"},
                  {"UnixStagingDirectory", "/repo/stage"},
                  {"WindowsStagingDirectory", "R:\\stage"}},
                 {{"LFServerType", 1}},
                 E_FAIL,
                 kNone},
        ReadCase{"ServerTypeKeyWithoutTrailingBlankIsNotFound",
                 {},
                 kRepositoryRoots,
                 {{"LFServerType", 2}},
                 E_FAIL,
                 kNone},
        ReadCase{"NothingAnywhereFails", {}, {}, {}, E_FAIL, kNone}),
    lf_test::CaseName());

// With no variable set, each of the five values costs two lookups, giving ten entries. The pairs
// must alternate: reading the whole environment first would give the same settings but another
// list. The blanks at the end of the repository keys are part of what is compared.
TEST(SettingsReadingOrder, LooksUpEachValueInTheEnvironmentThenTheRepositoryInFixedOrder) {
  FakeSettingSource source;
  source.texts = kRepositoryRoots;
  source.numbers = kType1;
  LFRootDirWrapper settings;
  std::string problem;
  ASSERT_HR(S_OK, KROLFRootDirSettingsReader::Read(source, settings, problem));
  EXPECT_THAT(source.lookups,
              testing::ElementsAre("env:UnixLFRootWorkingDir", "text:UnixWorkingDirectory ",
                                   "env:WindowsLFRootWorkingDir", "text:WindowsWorkingDirectory ",
                                   "env:UnixLFRootStagingDir", "text:UnixStagingDirectory ",
                                   "env:WindowsLFRootStagingDir", "text:WindowsStagingDirectory ",
                                   "env:LFServerType", "number:LFServerType "));
}

// The second root is missing, so the list ends after four lookups, and the two staging roots and
// the server type are not tried. The problem therefore names the first missing value only, however
// many others are missing too.
TEST(SettingsReadingOrder, StopsAtTheFirstMissingValue) {
  FakeSettingSource source;
  source.texts = Without(kRepositoryRoots, "WindowsWorkingDirectory ");
  source.numbers = kType1;
  LFRootDirWrapper settings;
  std::string problem;
  ASSERT_HR(E_FAIL, KROLFRootDirSettingsReader::Read(source, settings, problem));
  EXPECT_THAT(source.lookups,
              testing::ElementsAre("env:UnixLFRootWorkingDir", "text:UnixWorkingDirectory ",
                                   "env:WindowsLFRootWorkingDir", "text:WindowsWorkingDirectory "));
  // The reader supplies the part up to the colon, and the rest is what WhyNotRead of the double
  // returned. The blank before the closing quote comes from the key.
  EXPECT_EQ(
      "the large-file Windows working root is not set: looked at WindowsLFRootWorkingDir and "
      "\"WindowsWorkingDirectory \"",
      problem);
}

// LFServerType is set to an empty text here, the one case where an empty variable still keeps the
// reader away from the repository. The double's repository is empty as well, so a fallback would
// also make the reading fail.
TEST(SettingsReadingOrder, WithAllFiveVariablesSetTheRepositoryIsNotConsulted) {
  FakeSettingSource source;
  source.env = With(kEnvironmentRoots, "LFServerType", "");
  LFRootDirWrapper settings;
  std::string problem;
  ASSERT_HR(S_OK, KROLFRootDirSettingsReader::Read(source, settings, problem));
  EXPECT_EQ(0, source.RepositoryLookups());
}

// "LFServerType" from the environment is read as atoi reads it; only the value 2 is type 2.
struct ServerTypeCase {
  const char* text;
  Type expected;
  friend void PrintTo(const ServerTypeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class ServerTypeFromEnvironment : public testing::TestWithParam<ServerTypeCase> {};

// The repository offers type 2 throughout, so in the cases that expect UnixServer a wrong fallback
// to it would show up as WindowsServer.
TEST_P(ServerTypeFromEnvironment, IsType2OnlyForTheValue2) {
  FakeSettingSource source;
  source.env = With(kEnvironmentRoots, "LFServerType", GetParam().text);
  source.numbers = kType2;  // never consulted: the variable is set
  LFRootDirWrapper settings;
  std::string problem;
  ASSERT_HR(S_OK, KROLFRootDirSettingsReader::Read(source, settings, problem));
  EXPECT_EQ(GetParam().expected, settings.getServerType())
      << "LFServerType=\"" << GetParam().text << "\"";
}

// atoi skips leading white space, takes one sign and stops at the first character that is no
// digit. So " \t2", "+2", "2x" and "2 3" all give 2, while "x2" stops at once and gives 0.
// 4294967298 is 2 to the power 32 plus 2, which would become 2 if it were cut to 32 bits; it must
// not count as type 2, and neither must the still longer number.
INSTANTIATE_TEST_SUITE_P(Values, ServerTypeFromEnvironment,
                         testing::Values(ServerTypeCase{"2", LFRootDirWrapper::WindowsServer},
                                         ServerTypeCase{"02", LFRootDirWrapper::WindowsServer},
                                         ServerTypeCase{"2x", LFRootDirWrapper::WindowsServer},
                                         ServerTypeCase{" \t2", LFRootDirWrapper::WindowsServer},
                                         ServerTypeCase{"+2", LFRootDirWrapper::WindowsServer},
                                         ServerTypeCase{"2 3", LFRootDirWrapper::WindowsServer},
                                         ServerTypeCase{"1", LFRootDirWrapper::UnixServer},
                                         ServerTypeCase{"3", LFRootDirWrapper::UnixServer},
                                         ServerTypeCase{"0", LFRootDirWrapper::UnixServer},
                                         ServerTypeCase{"abc", LFRootDirWrapper::UnixServer},
                                         ServerTypeCase{"", LFRootDirWrapper::UnixServer},
                                         ServerTypeCase{"-2", LFRootDirWrapper::UnixServer},
                                         ServerTypeCase{"x2", LFRootDirWrapper::UnixServer},
                                         ServerTypeCase{"22", LFRootDirWrapper::UnixServer},
                                         ServerTypeCase{"4294967298", LFRootDirWrapper::UnixServer},
                                         ServerTypeCase{"99999999999999999999999999",
                                                        LFRootDirWrapper::UnixServer}));

// The same rules against the process environment and the settings file "LargeFile.json".
struct SystemCase {
  const char* name;
  const char* repository;  // null: no file at all
  // When true, all four roots and LFServerType "2" are put in the environment, so nothing is left
  // for the file to supply.
  bool environmentRoots;
  HRESULT hr;
  Type type;
  const char* problem =
      "";  // on failure: what the problem holds ("<file>" stands for the file's path)
  friend void PrintTo(const SystemCase& c, std::ostream* os) { *os << c.name; }
};

// Works like SettingsReading, but with KROLFSystemSettingSource in place of the double, so the
// real messages and the parsing of the file are covered too.
class SystemSettingsReading : public testing::TestWithParam<SystemCase> {};

TEST_P(SystemSettingsReading, ReadsTheRepositoryFileWithTheExactKeys) {
  const SystemCase& c = GetParam();
  // Has to exist before the file is written, the variables are set or anything is read, and has to
  // outlive the reading.
  lf_test::SettingsSandbox sandbox;
  // A null repository leaves the file out altogether, which is a different case from a file with
  // unreadable content.
  if (c.repository != nullptr) sandbox.WriteRepository(c.repository);
  if (c.environmentRoots) {
    for (const auto& [name, value] : kEnvironmentRoots) sandbox.Set(name.c_str(), value);
    sandbox.Set("LFServerType", "2");
  }
  KROLFSystemSettingSource source;
  LFRootDirWrapper settings;
  std::string problem;
  ASSERT_HR(c.hr, KROLFRootDirSettingsReader::Read(source, settings, problem));
  if (c.hr != S_OK) {
    std::string expected = c.problem;
    if (const auto at = expected.find("<file>"); at != std::string::npos) {
      expected.replace(
          at, 6,
          (std::filesystem::path(KROSettingRepository::SettingsDirectory()) / "LargeFile.json")
              .string());
    }
    // Looks for a part of the problem, so a case may leave out the opening words and give only the
    // part that matters to it.
    EXPECT_THAT(problem, testing::HasSubstr(expected));
    return;
  }
  EXPECT_EQ(c.type, settings.getServerType());
  // The two sets of roots share no value, so a root taken from the wrong place can't pass. For the
  // environment, one working and one staging root stand for the four.
  if (c.environmentRoots) {
    EXPECT_EQ("/env/work", settings.getUnixLFRootWorkingDir().str());
    EXPECT_EQ("E:\\stage", settings.getWindowsLFRootStagingDir().str());
  } else {
    EXPECT_EQ("/data/lf/work", settings.getUnixLFRootWorkingDir().str());
    EXPECT_EQ("/data/lf/stage", settings.getUnixLFRootStagingDir().str());
    EXPECT_EQ("L:\\lf\\work", settings.getWindowsLFRootWorkingDir().str());
    EXPECT_EQ("L:\\lf\\stage", settings.getWindowsLFRootStagingDir().str());
  }
}

// In the raw strings a double backslash is two characters, which JSON reads as one. The file
// accepts the server type as 2 or "2" but refuses 3, which the reader accepted from the double, so
// the range from 1 to 2 is enforced by the source and not by the reader. The file without trailing
// blanks must be reported for its unknown key LFServerType, even though the Unix working root is
// looked up first. A broken file does no harm when all five variables are set.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemSettingsReading,
    testing::Values(
        SystemCase{"ExampleRepository", lf_test::kExampleRepository, false, S_OK,
                   LFRootDirWrapper::UnixServer},
        SystemCase{
            "ServerTypeAsDigitString",
            R"({"UnixWorkingDirectory ": "/data/lf/work", "UnixStagingDirectory ": "/data/lf/stage",
                       "WindowsWorkingDirectory ": "L:\\lf\\work", "WindowsStagingDirectory ": "L:\\lf\\stage",
                       "LFServerType ": "2"})",
            false, S_OK, LFRootDirWrapper::WindowsServer},
        SystemCase{"NoRepositoryFile", nullptr, false, E_FAIL, LFRootDirWrapper::UnixServer,
                   "the large-file Unix working root is not set: neither the environment variable "
                   "UnixLFRootWorkingDir nor the key \"UnixWorkingDirectory \" (with its trailing "
                   "blank) of <file> is set"},
        SystemCase{
            "RepositoryNotJson", "not json {", false, E_FAIL, LFRootDirWrapper::UnixServer,
            "the large-file Unix working root is not set: <file>: line 1, column 2: syntax error"},
        SystemCase{
            "KeysWithoutTrailingBlank",
            R"({"UnixWorkingDirectory": "/data/lf/work", "UnixStagingDirectory": "/data/lf/stage",
                       "WindowsWorkingDirectory": "L:\\lf\\work", "WindowsStagingDirectory": "L:\\lf\\stage",
                       "LFServerType": 1})",
            false, E_FAIL, LFRootDirWrapper::UnixServer,
            "<file>: unknown key \"LFServerType\"; expected \"LFServerType \" (keys are matched "
            "exactly, "
            "blanks included)"},
        SystemCase{
            "WindowsStagingKeyMissing",
            R"({"UnixWorkingDirectory ": "/data/lf/work", "UnixStagingDirectory ": "/data/lf/stage",
                       "WindowsWorkingDirectory ": "L:\\lf\\work", "LFServerType ": 1})",
            false, E_FAIL, LFRootDirWrapper::UnixServer,
            "the large-file Windows staging root is not set: neither the environment variable "
            "WindowsLFRootStagingDir nor the key \"WindowsStagingDirectory \" (with its trailing "
            "blank) of "
            "<file> is set"},
        SystemCase{
            "ServerTypeNotANumber",
            R"({"UnixWorkingDirectory ": "/data/lf/work", "UnixStagingDirectory ": "/data/lf/stage",
                       "WindowsWorkingDirectory ": "L:\\lf\\work", "WindowsStagingDirectory ": "L:\\lf\\stage",
                       "LFServerType ": "two"})",
            false, E_FAIL, LFRootDirWrapper::UnixServer,
            "<file>: \"LFServerType \" is \"two\"; expected a whole number from 1 to 2"},
        SystemCase{
            "ServerTypeOutOfRange",
            R"({"UnixWorkingDirectory ": "/data/lf/work", "UnixStagingDirectory ": "/data/lf/stage",
                       "WindowsWorkingDirectory ": "L:\\lf\\work", "WindowsStagingDirectory ": "L:\\lf\\stage",
                       "LFServerType ": 3})",
            false, E_FAIL, LFRootDirWrapper::UnixServer,
            "<file>: \"LFServerType \" is 3; expected a whole number from 1 to 2"},
        SystemCase{"RootNotAText", R"({"UnixWorkingDirectory ": ["/data/lf/work"]})", false, E_FAIL,
                   LFRootDirWrapper::UnixServer, "<file>: \"UnixWorkingDirectory \" is not a text"},
        SystemCase{
            "ServerTypeNegative",
            R"({"UnixWorkingDirectory ": "/data/lf/work", "UnixStagingDirectory ": "/data/lf/stage",
                       "WindowsWorkingDirectory ": "L:\\lf\\work", "WindowsStagingDirectory ": "L:\\lf\\stage",
                       "LFServerType ": -2})",
            false, E_FAIL, LFRootDirWrapper::UnixServer,
            "<file>: \"LFServerType \" is -2; expected a whole number from 1 to 2"},
        SystemCase{"AllFiveInEnvironmentWithoutRepository", nullptr, true, S_OK,
                   LFRootDirWrapper::WindowsServer},
        SystemCase{"AllFiveInEnvironmentWithBrokenRepository", "not json {", true, S_OK,
                   LFRootDirWrapper::WindowsServer}),
    lf_test::CaseName());

}  // namespace
