/*
 * Checks the audit log, which appends one JSON object per event to the file named by KRO_AUDIT_LOG
 * or, failing that, by the AuditFile setting. The fixture points both the variable and the
 * settings folder into a fresh temporary directory, so each test starts without a log. Tests send
 * events through Event, then read the file back either as raw lines or as parsed records. Refusals
 * and write failures are told apart from success by the return value, -1 against 0.
 */
#include "KROPLMAuditLogMgt.h"

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KROTestSupport.h"

namespace {

using kro_test::ScopedEnv;
using nlohmann::ordered_json;

// Reads in binary so that a stray carriage return would stay visible. getline drops the newline
// and also accepts a last line without one, so the final newline needs its own check.
std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using kro_test::ReadFile;

// The call with up to seven pairs; the unused ones null.
int Event(const char* category, const char* event, std::vector<const char*> pairs) {
  // Fills up to 14 entries, seven keys and seven values, so indexes 0 to 13 exist. One pair such
  // as {"operation", "x"} is followed by 12 nulls, and the first null key ends the pairs.
  pairs.resize(14, nullptr);
  return KROPLMAuditLogMgt::GetMain()->InfoEvent(
      category, event, pairs[0], pairs[1], pairs[2], pairs[3], pairs[4], pairs[5], pairs[6],
      pairs[7], pairs[8], pairs[9], pairs[10], pairs[11], pairs[12], pairs[13]);
}

class KROPLMAuditLogMgtTest : public testing::Test {
 protected:
  // Must stay the first member: the members below build their values from its path, and members
  // are initialised in order of declaration.
  kro_test::TempDir _dir;
  std::filesystem::path _log = _dir.path() / "audit.log";
  // Names a folder that does not exist yet, so no setting applies until a test creates it.
  ScopedEnv _settings{"KRO_SETTINGS_DIR", (_dir.path() / "settings").string()};
  ScopedEnv _env{"KRO_AUDIT_LOG", _log.string()};
};

TEST_F(KROPLMAuditLogMgtTest, WritesOneJsonLinePerEventInTheOrderGiven) {
  ASSERT_NE(nullptr, KROPLMAuditLogMgt::GetMain());
  EXPECT_EQ(
      0, Event("Perfo", "ZUBEnd",
               {"operation", "ZUBCheckin_", "elaps", "2250", "cpu", "1500", "WrittenBytes", ""}));
  EXPECT_EQ(0, Event("Perfo", "ZUBInfoBegin", {"operation", "ZUBCheckout_1"}));

  const std::vector<std::string> lines = Lines(_log);
  ASSERT_EQ(2u, lines.size());
  const std::regex time(R"(^\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z",)");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_search(line, time)) << line;
  // The time differs on each run, so its prefix is checked by pattern and then cut off by length.
  // The sample has the same fixed width as a real one, 35 characters, which leaves the rest to be
  // compared exactly.
  const std::size_t afterTime = std::string(R"({"time":"2024-05-01T12:34:56.789Z",)").size();
  EXPECT_EQ(R"("category":"Perfo","event":"ZUBEnd","operation":"ZUBCheckin_","elaps":"2250",)"
            R"("cpu":"1500","WrittenBytes":""})",
            lines[0].substr(afterTime));
  EXPECT_EQ(R"("category":"Perfo","event":"ZUBInfoBegin","operation":"ZUBCheckout_1"})",
            lines[1].substr(afterTime));
}

TEST_F(KROPLMAuditLogMgtTest, TheLogIsCreatedPrivateWhateverTheUmask) {
  // With a zero mask nothing is removed from the mode the log is created with, so 0600 must come
  // from the writer itself. The mask belongs to the whole process and is put back before any check
  // can leave the test.
  const mode_t mask = ::umask(0);
  const int written = Event("Perfo", "ZUBEnd", {"operation", "ZUBCheckin_"});
  ::umask(mask);
  EXPECT_EQ(0, written);
  struct stat status {};
  ASSERT_EQ(0, ::stat(_log.c_str(), &status));
  // The mask 07777 drops the file type and keeps the permission and special bits.
  EXPECT_EQ(0600u, status.st_mode & 07777);
}

TEST_F(KROPLMAuditLogMgtTest, ANullKeyEndsThePairsAndNullTextsAreEmpty) {
  EXPECT_EQ(0,
            Event("Perfo", nullptr,
                  {"operation", nullptr, "nbUploadedStreams", "3", nullptr, "lost", "after", "x"}));
  const std::vector<std::string> lines = Lines(_log);
  ASSERT_EQ(1u, lines.size());
  const ordered_json record = ordered_json::parse(lines[0]);
  // Three fixed keys, time, category and event, plus the two pairs before the null key make 5.
  EXPECT_EQ(5u, record.size());
  EXPECT_EQ("", record["event"]);
  EXPECT_EQ("", record["operation"]);
  EXPECT_EQ("3", record["nbUploadedStreams"]);
  EXPECT_FALSE(record.contains("after"));
}

TEST_F(KROPLMAuditLogMgtTest, AllSevenPairsAreWritten) {
  EXPECT_EQ(0,
            Event("Perfo", "ZUBEnd",
                  {"k1", "1", "k2", "2", "k3", "3", "k4", "4", "k5", "5", "k6", "6", "k7", "7"}));
  const ordered_json record = ordered_json::parse(Lines(_log).at(0));
  // Three fixed keys plus seven pairs make 10.
  EXPECT_EQ(10u, record.size());
  EXPECT_EQ("7", record["k7"]);
}

TEST_F(KROPLMAuditLogMgtTest, EveryTextIsEscapedSoTheRecordStaysOneLine) {
  const std::string nasty = "a \"quoted\" \\ back\nslash\r\t\x01 end";
  EXPECT_EQ(0, Event("Per\"fo", "ZUB\nBegin",
                     {"operation", nasty.c_str(), "key \"q\"\n", "v", "bad", "x\xFFy"}));
  const std::vector<std::string> lines = Lines(_log);
  // The newlines inside the texts must have been written as escapes, or the record would be split
  // over several lines here.
  ASSERT_EQ(1u, lines.size());
  const ordered_json record = ordered_json::parse(lines[0]);
  EXPECT_EQ("Per\"fo", record["category"]);
  EXPECT_EQ("ZUB\nBegin", record["event"]);
  EXPECT_EQ(nasty, record["operation"]);
  EXPECT_EQ("v", record["key \"q\"\n"]);
  EXPECT_EQ("x\xEF\xBF\xBDy", record["bad"]);  // bytes that are not UTF-8 become U+FFFD
}

TEST_F(KROPLMAuditLogMgtTest, NumbersBeyondFourGibibytesAreTheCallersTextUnchanged) {
  // The value is 5 * 2^30 + 1, too large for 32 bits. It has to come back as a string with the
  // same digits, not as a number.
  EXPECT_EQ(0, Event("Perfo", "ZUBInfoEnd",
                     {"operation", "ZUBCheckout_", "ReadBytes", "5368709121", "nbDownloadedStreams",
                      "2"}));
  const ordered_json record = ordered_json::parse(Lines(_log).at(0));
  ASSERT_TRUE(record["ReadBytes"].is_string());
  EXPECT_EQ("5368709121", record["ReadBytes"]);
}

TEST_F(KROPLMAuditLogMgtTest, ARepeatedOrFixedKeyRefusesTheRecord) {
  EXPECT_EQ(-1, Event("Perfo", "ZUBEnd", {"operation", "a", "operation", "b"}));
  // The keys event and time are already taken by the record itself, so a pair may not supply them
  // again.
  EXPECT_EQ(-1, Event("Perfo", "ZUBEnd", {"event", "forged"}));
  EXPECT_EQ(-1, Event("Perfo", "ZUBEnd", {"time", "1970"}));
  // The refusal comes before the file is opened for writing, so not even an empty log is left.
  EXPECT_FALSE(std::filesystem::exists(_log));
}

TEST_F(KROPLMAuditLogMgtTest, AFileThatCannotBeWrittenIsReported) {
  // A directory exists at this path but cannot be opened as a file.
  ScopedEnv directory("KRO_AUDIT_LOG", _dir.str());
  EXPECT_EQ(-1, Event("Perfo", "ZUBBegin", {"operation", "x"}));
  // The parent folder is missing, and the writer reports that instead of creating it.
  ScopedEnv noFolder("KRO_AUDIT_LOG", (_dir.path() / "missing" / "audit.log").string());
  EXPECT_EQ(-1, Event("Perfo", "ZUBBegin", {"operation", "x"}));
}

TEST_F(KROPLMAuditLogMgtTest, TheSettingNamesTheFileWhenTheEnvironmentDoesNot) {
  ScopedEnv unset("KRO_AUDIT_LOG", std::nullopt);
  // Off: neither names a file.
  EXPECT_EQ(0, Event("Perfo", "ZUBBegin", {"operation", "dropped"}));
  std::filesystem::create_directories(_dir.path() / "settings");
  const std::filesystem::path fromSetting = _dir.path() / "from-setting.log";
  // Written after the first event, so the next call must notice the new setting within the same
  // process.
  std::ofstream(_dir.path() / "settings" / "Audit.json")
      << ordered_json{{"AuditFile", fromSetting.string()}}.dump();
  EXPECT_EQ(0, Event("Perfo", "ZUBBegin", {"operation", "kept"}));

  // An empty variable does not count as naming a file.
  ScopedEnv empty("KRO_AUDIT_LOG", "");
  EXPECT_EQ(0, Event("Perfo", "ZUBBegin", {"operation", "kept too"}));

  const std::vector<std::string> lines = Lines(fromSetting);
  // The event sent while no file was named is not kept for later: two lines, not three.
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("kept", ordered_json::parse(lines[0])["operation"]);
  EXPECT_EQ("kept too", ordered_json::parse(lines[1])["operation"]);
  EXPECT_FALSE(std::filesystem::exists(_log));
  // The file is appended to, never rewritten.
  ScopedEnv env("KRO_AUDIT_LOG", fromSetting.string());
  EXPECT_EQ(0, Event("Perfo", "ZUBBegin", {"operation", "third"}));
  EXPECT_EQ(3u, Lines(fromSetting).size());
}

// Starts 8 threads that write 300 records each, 2400 in all, to the same file.
TEST_F(KROPLMAuditLogMgtTest, ConcurrentWritersProduceWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 300;
  // Records longer than a pipe buffer, so that only whole-record writes keep them apart.
  const std::string padding(6000, 'p');
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i) {
        // A text such as "3/17" is unique to its thread and round, so a lost record shows up as a
        // missing entry in the set.
        const std::string id = std::to_string(t) + "/" + std::to_string(i);
        EXPECT_EQ(0, Event("Perfo", "ZUBBegin", {"operation", id.c_str(), "pad", padding.c_str()}));
      }
    });
  }
  // All writers must be finished before the file is read, and they use locals of this test by
  // reference.
  for (std::thread& writer : writers) writer.join();

  const std::string content = ReadFile(_log);
  ASSERT_FALSE(content.empty());
  EXPECT_EQ('\n', content.back());
  std::set<std::string> ids;
  for (const std::string& line : Lines(_log)) {
    // Parsing without exceptions turns a torn line into a discarded value, which the next check
    // reports with the start of the line.
    const ordered_json record = ordered_json::parse(line, nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << line.substr(0, 80);
    // Shows that no other record's bytes got into the long text.
    EXPECT_EQ(padding, record["pad"]);
    ids.insert(record["operation"].get<std::string>());
  }
  EXPECT_EQ(static_cast<std::size_t>(kThreads * kRecords), ids.size());
}

}  // namespace
