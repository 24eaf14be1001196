/*
 * Checks the way from a JSON settings file to a converted value. The fixture points
 * KRO_SETTINGS_DIR at a temporary directory, and a test writes "<name>.json" there and then asks
 * GetRepository for that name. The order matters, because the content is taken at that call and
 * not at each read. ReadSetting answers how many values it stored, with 0 for a refusal of
 * whatever cause, while Check explains in words what is wrong with the file.
 */
#include "KROSettingRepository.h"

#include <fstream>

#include "KROTestSupport.h"

namespace {

class KROSettingRepositoryTest : public testing::Test {
 protected:
  void Write(const std::string& name, const std::string& json) {
    std::ofstream(_dir.path() / (name + ".json")) << json;
  }
  // Must stay declared before _env: members are initialised in this order and _env takes its value
  // from _dir. Destruction runs the other way, so _env goes before the directory does.
  kro_test::TempDir _dir;
  kro_test::ScopedEnv _env{"KRO_SETTINGS_DIR", _dir.str()};
};

TEST_F(KROSettingRepositoryTest, KeysMatchExactlyWithTheirTrailingBlank) {
  Write("LargeFileA", R"({"UnixWorkingDirectory ": "/lf/work", "LFServerType ": 2})");
  KROSettingRepository* repo = KROSettingRepository::GetRepository("LargeFileA");
  ASSERT_NE(nullptr, repo);
  KROUnicodeString value;
  ASSERT_EQ(1, repo->ReadSetting("UnixWorkingDirectory ", value));
  EXPECT_EQ(KROUnicodeString("/lf/work"), value);
  KROUnicodeString untouched("keep");
  // Without its blank this is a different key. A refused read leaves the output alone, so a caller
  // can put a default there first.
  EXPECT_EQ(0, repo->ReadSetting("UnixWorkingDirectory", untouched));
  EXPECT_EQ(KROUnicodeString("keep"), untouched);
  unsigned int type = 0;
  EXPECT_EQ(1, repo->ReadSetting("LFServerType ", &type));
  EXPECT_EQ(2u, type);
  EXPECT_EQ(0, repo->ReadSetting("LFServerType", &type));
}

TEST_F(KROSettingRepositoryTest, MissingOrBrokenRepositoryIsEmpty) {
  // One file is cut off after its key, the other is valid JSON with an array at the top where an
  // object is needed. To ReadSetting both look the same as a file that does not exist; Check is
  // what tells them apart.
  Write("Broken", R"({"a": )");
  Write("NotAnObject", R"(["a"])");
  for (const char* name : {"NoSuchRepository", "Broken", "NotAnObject"}) {
    KROSettingRepository* repo = KROSettingRepository::GetRepository(name);
    ASSERT_NE(nullptr, repo) << name;
    KROUnicodeString value;
    unsigned int number = 0;
    EXPECT_EQ(0, repo->ReadSetting("a", value)) << name;
    EXPECT_EQ(0, repo->ReadSetting("a", &number)) << name;
  }
}

struct ReadCase {
  const char* label;
  const char* json;  // the value of key "k"
  int textResult;
  const char* text;  // when textResult is 1
  int numberResult;
  unsigned int number;  // when numberResult is 1
};

class KROSettingRepositoryReads : public KROSettingRepositoryTest,
                                  public testing::WithParamInterface<ReadCase> {};

TEST_P(KROSettingRepositoryReads, ConvertOrRefuse) {
  const ReadCase& c = GetParam();
  // GetRepository hands back the same object for the same name, so the label gives each row a
  // repository of its own.
  const std::string name = std::string("Reads") + c.label;
  // The value is pasted in as raw JSON, so a row for a string must bring its own quotes: 42 with
  // quotes is a string, 7 without them a number.
  Write(name, std::string(R"({"k": )") + c.json + "}");
  KROSettingRepository* repo = KROSettingRepository::GetRepository(name.c_str());
  KROUnicodeString text("unchanged");
  EXPECT_EQ(c.textResult, repo->ReadSetting("k", text));
  EXPECT_EQ(KROUnicodeString(c.textResult == 1 ? c.text : "unchanged"), text);
  unsigned int number = 99;
  EXPECT_EQ(c.numberResult, repo->ReadSetting("k", &number));
  EXPECT_EQ(c.numberResult == 1 ? c.number : 99u, number);
}

// Reading as text takes strings, numbers and booleans, but not null or an object. Reading as a
// number takes whole values from 0 to 4294967295, written as a number or as a string of digits
// only, so "+3" is refused. The twenty-digit row is 2 to the power 64 plus 1: a 64-bit sum would
// wrap round to 1 and look valid, so overflow has to be caught while the digits are added up.
INSTANTIATE_TEST_SUITE_P(
    Cases, KROSettingRepositoryReads,
    testing::Values(ReadCase{"Text", R"("C:\\lf")", 1, "C:\\lf", 0, 0},
                    ReadCase{"Number", "7", 1, "7", 1, 7},
                    ReadCase{"DigitString", R"("42")", 1, "42", 1, 42},
                    ReadCase{"MaxUnsigned", "4294967295", 1, "4294967295", 1, 4294967295u},
                    ReadCase{"TooLarge", "4294967296", 1, "4294967296", 0, 0},
                    ReadCase{"TooLargeString", R"("99999999999")", 1, "99999999999", 0, 0},
                    ReadCase{"Negative", "-1", 1, "-1", 0, 0},
                    ReadCase{"NegativeString", R"("-1")", 1, "-1", 0, 0},
                    ReadCase{"Fraction", "1.5", 1, "1.5", 0, 0},
                    ReadCase{"SignedString", R"("+3")", 1, "+3", 0, 0},
                    ReadCase{"EmptyString", R"("")", 1, "", 0, 0},
                    ReadCase{"TwentyDigitsWouldWrap", R"("18446744073709551617")", 1,
                             "18446744073709551617", 0, 0},
                    ReadCase{"Boolean", "true", 1, "true", 0, 0},
                    ReadCase{"Null", "null", 0, "", 0, 0},
                    ReadCase{"Object", R"({"x": 1})", 0, "", 0, 0}),
    [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.label); });

TEST_F(KROSettingRepositoryTest, ReadsArraysOfUnsignedValues) {
  Write("Arrays", R"({"three": [1, "2", 3], "bad": [1, -2], "empty": []})");
  KROSettingRepository* repo = KROSettingRepository::GetRepository("Arrays");
  // The nines show which slots were written: three values are stored, with "2" converted from its
  // string, and the fourth slot stays 9.
  unsigned int values[4] = {9, 9, 9, 9};
  EXPECT_EQ(3, repo->ReadSetting("three", values, 4));
  EXPECT_EQ(1u, values[0]);
  EXPECT_EQ(2u, values[1]);
  EXPECT_EQ(3u, values[2]);
  EXPECT_EQ(9u, values[3]);
  unsigned int two[2] = {9, 9};
  EXPECT_EQ(0, repo->ReadSetting("three", two, 2));  // would not fit: refused, not cut
  EXPECT_EQ(9u, two[0]);
  // The first element, 1, is valid and the second, -2, is not. The 9 still in place shows that
  // nothing is stored unless the whole array converts.
  EXPECT_EQ(0, repo->ReadSetting("bad", two, 2));
  EXPECT_EQ(9u, two[0]);
  // An empty array also gives 0, so the result cannot tell it from a refusal.
  EXPECT_EQ(0, repo->ReadSetting("empty", two, 2));
  EXPECT_EQ(0, repo->ReadSetting("three", two, 0));
  EXPECT_EQ(0, repo->ReadSetting("three", nullptr, 1));
}

TEST_F(KROSettingRepositoryTest, ChangedFileIsSeenOnTheNextGetRepository) {
  Write("Changing", R"({"k": "one"})");
  KROSettingRepository* first = KROSettingRepository::GetRepository("Changing");
  Write("Changing", R"({"k": "two"})");
  KROUnicodeString value;
  ASSERT_EQ(1, first->ReadSetting("k", value));
  EXPECT_EQ(KROUnicodeString("one"), value);  // read at GetRepository, not at each read
  KROSettingRepository* second = KROSettingRepository::GetRepository("Changing");
  // The second call reloads the same object, so a pointer kept from the first call now gives the
  // new values too.
  EXPECT_EQ(first, second);
  ASSERT_EQ(1, second->ReadSetting("k", value));
  EXPECT_EQ(KROUnicodeString("two"), value);
  std::filesystem::remove(_dir.path() / "Changing.json");
  // Reloading after the file is gone empties the object; the old values do not linger.
  EXPECT_EQ(0, KROSettingRepository::GetRepository("Changing")->ReadSetting("k", value));
}

TEST_F(KROSettingRepositoryTest, NamesThatLeaveTheDirectoryGiveAnEmptyRepository) {
  // A file the bad names would reach if they were used as paths.
  std::filesystem::create_directory(_dir.path() / "sub");
  std::ofstream(_dir.path() / "sub" / "inner.json") << R"({"k": "reached"})";
  const std::string outside = (_dir.path() / "sub" / "inner").string();
  // Hides the fixture's directory for this test. With the settings directory at sub/deeper,
  // "../inner" used as a path would lead to sub/inner.json, and so would the backslash form once
  // converted; the absolute name would replace the directory altogether.
  kro_test::ScopedEnv env("KRO_SETTINGS_DIR", (_dir.path() / "sub" / "deeper").string());
  std::filesystem::create_directory(_dir.path() / "sub" / "deeper");
  for (const std::string& name :
       {std::string("../inner"), std::string("..\\inner"), std::string("a/b"), outside,
        std::string(""), std::string("..")}) {
    KROSettingRepository* repo = KROSettingRepository::GetRepository(name.c_str());
    ASSERT_NE(nullptr, repo) << name;
    KROUnicodeString value;
    EXPECT_EQ(0, repo->ReadSetting("k", value)) << name;
  }
  ASSERT_NE(nullptr, KROSettingRepository::GetRepository(nullptr));
}

struct CheckCase {
  const char* label;
  // A null pointer means that no file is written, which is not the same as an empty file.
  const char* json;
  HRESULT result;
  const char* problem;  // after "<file>: "; when result is E_FAIL
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.label; }

class KROSettingRepositoryCheck : public KROSettingRepositoryTest,
                                  public testing::WithParamInterface<CheckCase> {};

// A reader names the keys it knows; anything else in the file is reported, not ignored.
TEST_P(KROSettingRepositoryCheck, NamesTheFileTheKeyAndWhatIsExpected) {
  const CheckCase& c = GetParam();
  const std::string name = std::string("Check") + c.label;
  if (c.json != nullptr) Write(name, c.json);
  KROSettingRepository* repo = KROSettingRepository::GetRepository(name.c_str());
  std::string problem;
  // Each entry gives the exact key, blank included, and the kind of value; the number entry adds
  // its lowest and highest value, both allowed.
  EXPECT_HR(c.result, repo->Check({{"Path ", KROSettingsFile::Kind::kText},
                                   {"Count", KROSettingsFile::Kind::kNumber, 1, 64},
                                   {"On", KROSettingsFile::Kind::kSwitch}},
                                  problem));
  if (c.result == E_FAIL) {
    EXPECT_EQ((_dir.path() / (name + ".json")).string() + ": " + c.problem, problem);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KROSettingRepositoryCheck,
    testing::Values(
        CheckCase{"Valid", R"({"Path ": "/p", "Count": "64", "On": true})", S_OK, ""},
        CheckCase{"Missing", nullptr, S_FALSE, ""},
        CheckCase{"Truncated", "{\"Path \": \"/p\",\n", E_FAIL,
                  "line 2, column 1: syntax error while parsing object key - unexpected end of "
                  "input; expected "
                  "string literal"},
        CheckCase{
            "KeyWithoutItsBlank", R"({"Path": "/p"})", E_FAIL,
            R"(unknown key "Path"; expected "Path " (keys are matched exactly, blanks included))"},
        CheckCase{
            "MisspeltKey", R"({"Cuont": 1})", E_FAIL,
            R"(unknown key "Cuont"; expected one of "Path ", "Count", "On" (keys are matched exactly))"},
        CheckCase{
            "ControlCharactersAreEscaped", "{\"\\u001b[31m\": 1}", E_FAIL,
            R"(unknown key "\u001b[31m"; expected one of "Path ", "Count", "On" (keys are matched exactly))"},
        CheckCase{"WrongKind", R"({"Path ": 3})", E_FAIL, R"("Path " is not a text)"},
        CheckCase{"BelowRange", R"({"Count": 0})", E_FAIL,
                  R"("Count" is 0; expected a whole number from 1 to 64)"},
        CheckCase{"AboveRange", R"({"Count": "65"})", E_FAIL,
                  R"("Count" is "65"; expected a whole number from 1 to 64)"},
        CheckCase{"Negative", R"({"Count": -3})", E_FAIL,
                  R"("Count" is -3; expected a whole number from 1 to 64)"},
        CheckCase{"Fraction", R"({"Count": 1.5})", E_FAIL, R"("Count" is not a whole number)"}),
    [](const testing::TestParamInfo<CheckCase>& param) { return std::string(param.param.label); });

// Whatever the bytes, reading gives a problem or a value, never a crash.
TEST_F(KROSettingRepositoryTest, AnyBytesGiveAProblemNotACrash) {
  // Well-formed but 100000 levels deep: a parser that calls itself for each level could run out of
  // stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The other inputs are a UTF-16 byte order mark, a lead byte of UTF-8 without its successor, a
  // lone zero byte (given with its length, or the string would be empty), an empty file and a
  // number too large for a double.
  for (const std::string& bytes :
       {std::string("\xff\xfe{}"), std::string("{\"k\": \"\xc3\"}"), deep, std::string("\0", 1),
        std::string(), std::string("{\"k\": 1e99999}")}) {
    Write("Bytes", bytes);
    std::string problem;
    EXPECT_HR(E_FAIL, KROSettingRepository::GetRepository("Bytes")->Check({}, problem));
    EXPECT_THAT(problem, testing::StartsWith((_dir.path() / "Bytes.json").string() + ": "));
    // The problem must stay on one line, whatever the file contains.
    EXPECT_EQ(std::string::npos, problem.find('\n'));
  }
}

// KRO_SETTINGS_DIR comes first and is used as it stands; next comes XDG_CONFIG_HOME with "/kro"
// added, and last HOME with "/.config/kro". Each later variable object shadows the one before it,
// so the sources are taken away one by one.
TEST(KROSettingRepositoryDirectory, FollowsTheEnvironment) {
  kro_test::ScopedEnv dir("KRO_SETTINGS_DIR", "/etc/kro-settings");
  EXPECT_EQ("/etc/kro-settings", KROSettingRepository::SettingsDirectory());
  kro_test::ScopedEnv unset("KRO_SETTINGS_DIR", std::nullopt);
  kro_test::ScopedEnv xdg("XDG_CONFIG_HOME", "/home/u/.cfg");
  EXPECT_EQ("/home/u/.cfg/kro", KROSettingRepository::SettingsDirectory());
  // An empty XDG_CONFIG_HOME counts as not set; otherwise the result would be "/kro" at the root.
  kro_test::ScopedEnv noXdg("XDG_CONFIG_HOME", "");
  kro_test::ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ("/home/u/.config/kro", KROSettingRepository::SettingsDirectory());
}

}  // namespace
