/*
 * Checks the audit records and timing traces that the static KROPLMxVVSHelperServices calls write
 * around uploads and downloads. A test points a log at a temporary directory through an
 * environment variable, makes the calls, then reads the file back and compares names, order and
 * values. The capture object has to exist before the calls it is meant to record. Sequence numbers
 * are compared with the first one read, not with fixed values, because earlier calls in the same
 * process may have moved them. A timer that was not started gives exact zeros, while a running one
 * can be matched only by pattern.
 */
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KROPLMxVVSHelperServices.h"
#include "KROTestSupport.h"
#include "KROTimes.h"
#include "KROTrace.h"
#include "KROVVSURLInputStreamSource.h"

namespace {

using kro_test::ScopedEnv;
using kro_test::TempDir;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A file that is missing or cannot be opened gives an empty string, since the iterator is at its
// end at once.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sends the audit records of the test to a file of its own and reads them back, each as
// its fields in order, without the time stamp.
class AuditCapture {
 public:
  AuditCapture() : _env("KRO_AUDIT_LOG", (_dir.path() / "audit.log").string()) {}

  // One line of the log is one record. If no log was written the result is empty, so callers
  // assert the count before they index.
  std::vector<Fields> Records() const {
    std::vector<Fields> records;
    std::istringstream lines(ReadText(_dir.path() / "audit.log"));
    for (std::string line; std::getline(lines, line);) {
      // The ordered type keeps the fields as they stand in the line, while the plain json type
      // would sort them by key and hide a changed order. A malformed line throws here and a value
      // that is not a JSON string throws in get, so even counts must be written as strings, such
      // as "3".
      const nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
      Fields fields;
      for (const auto& [key, value] : record.items())
        if (key != "time") fields.emplace_back(key, value.get<std::string>());
      records.push_back(std::move(fields));
    }
    return records;
  }

 private:
  // Declared before _env because the constructor takes the log path from it. Destruction runs the
  // other way, so the variable is released before the directory.
  TempDir _dir;
  ScopedEnv _env;
};

// A timer handle that was never handed out reads 0 ms of CPU and elapsed time.
constexpr unsigned int kNeverStarted = KRO_NEW_TIMER;

// The sequence number at the end of an operation such as "ZUBCheckout_12".
int NumberOf(const Fields& record) {
  // With the time left out, category, event and operation stand at 0, 1 and 2.
  const std::string& operation = record.at(2).second;
  // The search starts from the end because a store name may stand between the prefix and the
  // number: "ZUBCheckin_store A_7" gives 7. An end record's operation stops at the underscore, so
  // stoi would throw on it.
  return std::stoi(operation.substr(operation.rfind('_') + 1));
}

// The flag picks the direction: true writes ZUBCheckout, false writes ZUBCheckin. The third call
// must get n + 1 and not n + 2, which shows that the two directions count separately.
TEST(KROPLMxVVSHelperServicesAudit, RequestBeginCarriesTheRequestNumber) {
  AuditCapture audit;
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUB(true));
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUB(false));
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUB(true));
  const std::vector<Fields> records = audit.Records();
  ASSERT_EQ(3u, records.size());
  const int n = NumberOf(records[0]);
  EXPECT_EQ((Fields{{"category", "Perfo"},
                    {"event", "ZUBInfoBegin"},
                    {"operation", "ZUBCheckout_" + std::to_string(n)}}),
            records[0]);
  // 11 is the length of "ZUBCheckin_". The number after it is not compared.
  EXPECT_EQ("ZUBCheckin_", records[1].at(2).second.substr(0, 11));
  // The upload in between does not move the download numbers.
  EXPECT_EQ((Fields{{"category", "Perfo"},
                    {"event", "ZUBInfoBegin"},
                    {"operation", "ZUBCheckout_" + std::to_string(n + 1)}}),
            records[2]);
}

// Records 0 and 4 are the two store checkins. Between them come two request checkins and one store
// checkout, and the number may still rise by just one.
TEST(KROPLMxVVSHelperServicesAudit, StoreNumbersRunApartFromRequestNumbers) {
  AuditCapture audit;
  KROUnicodeString store("store A");
  KROPLMxVVSHelperServices::HagForLogZUBAudit(store, false);
  KROPLMxVVSHelperServices::HagForLogZUB(false);
  KROPLMxVVSHelperServices::HagForLogZUB(false);
  KROPLMxVVSHelperServices::HagForLogZUBAudit(store, true);
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUBAudit(store, false));
  const std::vector<Fields> records = audit.Records();
  ASSERT_EQ(5u, records.size());
  const int n = NumberOf(records[0]);
  EXPECT_EQ((Fields{{"category", "Perfo"},
                    {"event", "ZUBBegin"},
                    {"operation", "ZUBCheckin_store A_" + std::to_string(n)}}),
            records[0]);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // checkout number stays open because nothing earlier in the test fixes it.
  EXPECT_EQ(0u, records[3].at(2).second.rfind("ZUBCheckout_store A_", 0));
  EXPECT_EQ("ZUBCheckin_store A_" + std::to_string(n + 1), records[4].at(2).second);
}

// Four threads make 100 calls each, which must leave 400 records with 400 different, consecutive
// numbers.
TEST(KROPLMxVVSHelperServicesAudit, ConcurrentRequestsNeverShareANumber) {
  AuditCapture audit;
  constexpr int kThreads = 4;
  constexpr int kEach = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int k = 0; k < kEach; ++k) KROPLMxVVSHelperServices::HagForLogZUB(false);
    });
  // The log may be read only after the joins, when the last record has been written.
  for (std::thread& thread : threads) thread.join();
  std::set<int> numbers;
  for (const Fields& record : audit.Records()) numbers.insert(NumberOf(record));
  // The set drops duplicates, so a size of 400 rules out both a shared number and a lost record.
  // It also ensures that the set is not empty when its ends are read below.
  ASSERT_EQ(static_cast<std::size_t>(kThreads * kEach), numbers.size());
  // For 400 distinct numbers the span is 399 only if they are consecutive, for example 7 to 406.
  EXPECT_EQ(kThreads * kEach - 1, *numbers.rbegin() - *numbers.begin());  // no gaps
}

// End records carry no sequence number, so the operation stops at the underscore. The call decides
// the field names and the flag only the direction: the count call writes nbUploadedStreams even
// for a checkout, and the size call nbDownloadedStreams even for a checkin.
TEST(KROPLMxVVSHelperServicesAudit, RequestEndRecords) {
  AuditCapture audit;
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUBCount(3, false));
  // The value is 5368709121. Cut to 32 bits it would come out as 1073741825, so the expected text
  // shows that the full width is kept.
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUBSize((5ll << 30) + 1, 2, true));
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUBSize(0, 0, false));
  // A negative count is passed through as "-1" and is not rejected or clamped.
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUBCount(-1, true));
  EXPECT_THAT(audit.Records(), testing::ElementsAre(Fields{{"category", "Perfo"},
                                                           {"event", "ZUBInfoEnd"},
                                                           {"operation", "ZUBCheckin_"},
                                                           {"nbUploadedStreams", "3"}},
                                                    // Beyond 4 GiB the count is written whole.
                                                    Fields{{"category", "Perfo"},
                                                           {"event", "ZUBInfoEnd"},
                                                           {"operation", "ZUBCheckout_"},
                                                           {"ReadBytes", "5368709121"},
                                                           {"nbDownloadedStreams", "2"}},
                                                    Fields{{"category", "Perfo"},
                                                           {"event", "ZUBInfoEnd"},
                                                           {"operation", "ZUBCheckin_"},
                                                           {"ReadBytes", "0"},
                                                           {"nbDownloadedStreams", "0"}},
                                                    Fields{{"category", "Perfo"},
                                                           {"event", "ZUBInfoEnd"},
                                                           {"operation", "ZUBCheckout_"},
                                                           {"nbUploadedStreams", "-1"}}));
}

// This overload has no direction flag. Both a timer that was not started and a running one must
// give ZUBCheckout_ and no WrittenBytes field.
TEST(KROPLMxVVSHelperServicesAudit, StoreEndWithTimerOnlyIsAlwaysACheckout) {
  AuditCapture audit;
  unsigned int timer = kNeverStarted;
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUBCpu(timer));
  unsigned int running = KROResetTimes(KRO_NEW_TIMER);
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUBCpu(running));
  const std::vector<Fields> records = audit.Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ((Fields{{"category", "Perfo"},
                    {"event", "ZUBEnd"},
                    {"operation", "ZUBCheckout_"},
                    {"elaps", "0"},
                    {"cpu", "0"}}),
            records[0]);
  // Asserted rather than expected, because the lines below index fields 3 and 4.
  ASSERT_EQ(5u, records[1].size());
  EXPECT_EQ("elaps", records[1][3].first);
  // The reading of a running timer cannot be predicted, so only its form is checked: whole digits
  // without sign or fraction.
  EXPECT_THAT(records[1][3].second, testing::MatchesRegex("[0-9]+"));
  EXPECT_EQ("cpu", records[1][4].first);
  EXPECT_THAT(records[1][4].second, testing::MatchesRegex("[0-9]+"));
}

// An upload's input source over local files of the given sizes (sparse, so that sizes
// beyond 4 GiB cost no disk).
class SizedSources {
 public:
  // Sources and targets are appended in step, so the file at one position belongs to the target at
  // the same position. File names count from 1: the first size becomes s1 with target "(1)".
  explicit SizedSources(std::initializer_list<std::uintmax_t> sizes) {
    int k = 0;
    for (std::uintmax_t size : sizes) {
      const std::filesystem::path path = _dir.path() / ("s" + std::to_string(++k));
      // The temporary stream creates an empty file and closes it at once, because resize_file
      // needs an existing file.
      std::ofstream{path};
      std::filesystem::resize_file(path, size);
      _sources.Append(KROVVSUrl::FromFilePath(path.string()));
      _targets.Append(KROVVSUrl("zub", "", KROUnicodeString("(" + std::to_string(k) + ")")));
    }
  }
  // The source names files inside _dir, so this object has to outlive the source it returns.
  KROVVSURLInputStreamSource Source() const {
    return KROVVSURLInputStreamSource(_sources, _targets, {});
  }
  // Takes the same numbering from 1 as the constructor, so Path(2) is the file of the second size.
  std::filesystem::path Path(int k) const { return _dir.path() / ("s" + std::to_string(k)); }

 private:
  TempDir _dir;
  KROOmxArray<KROVVSUrl> _sources;
  KROOmxArray<KROVVSUrl> _targets;
};

// The whole record expected from the overload that takes a source. The zeros hold only for a timer
// that was not started.
Fields StoreEnd(const char* operation, const char* writtenBytes) {
  return {{"category", "Perfo"}, {"event", "ZUBEnd"}, {"operation", operation},
          {"elaps", "0"},        {"cpu", "0"},        {"WrittenBytes", writtenBytes}};
}

// The sizes add up to 5368709120 + 7 = 5368709127, again beyond 32 bits. The last flag picks the
// direction. With the flag before it set, the field is still written but its value is empty.
TEST(KROPLMxVVSHelperServicesAudit, StoreEndOfAnUploadCarriesTheWrittenBytes) {
  SizedSources files{5ull << 30, 7};
  KROVVSURLInputStreamSource source = files.Source();
  AuditCapture audit;
  unsigned int timer = kNeverStarted;
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUBCpu(timer, source, false, false));
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUBCpu(timer, source, false, true));
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUBCpu(timer, source, true, false));
  EXPECT_THAT(audit.Records(), testing::ElementsAre(StoreEnd("ZUBCheckin_", "5368709127"),
                                                    StoreEnd("ZUBCheckout_", "5368709127"),
                                                    StoreEnd("ZUBCheckin_", "")));
}

TEST(KROPLMxVVSHelperServicesAudit, FailedByteCountLeavesWrittenBytesEmpty) {
  SizedSources files{3, 4};
  // Removed before the source is built, so the count fails on the second file. The 3 bytes of the
  // first file must not appear as a partial total.
  std::filesystem::remove(files.Path(2));
  KROVVSURLInputStreamSource source = files.Source();
  AuditCapture audit;
  TempDir errors;
  // The failure is not returned to the caller, which still gets S_OK. It shows up in the error
  // log, sent here to its own directory so that the id can be looked up.
  ScopedEnv errorLog("KRO_ERROR_LOG", (errors.path() / "errors.log").string());
  unsigned int timer = kNeverStarted;
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUBCpu(timer, source, false, false));
  EXPECT_THAT(audit.Records(), testing::ElementsAre(StoreEnd("ZUBCheckin_", "")));
  EXPECT_THAT(ReadText(errors.path() / "errors.log"), testing::HasSubstr("id=VVSISS04"));
}

// With nowhere to write, a request begin, a store begin and a size record must still return S_OK,
// so auditing cannot make a transfer fail.
TEST(KROPLMxVVSHelperServicesAudit, NoAuditFileDropsTheRecordsAndStillSucceeds) {
  ScopedEnv off("KRO_AUDIT_LOG", std::nullopt);
  TempDir settings;  // an empty settings directory: no "Audit" repository
  ScopedEnv settingsDir("KRO_SETTINGS_DIR", settings.str());
  KROUnicodeString store("s");
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUB(true));
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUBAudit(store, true));
  EXPECT_HR(S_OK, KROPLMxVVSHelperServices::HagForLogZUBSize(1, 1, true));
}

// ---------------------------------------------------------------------------------------
// Timing traces

class TraceCapture {
 public:
  // The settings are reloaded in the body because both variables are set by then, the members
  // being initialized first.
  TraceCapture()
      : _trace("KRO_TRACE", std::string("PLMxVVS")),
        _file("KRO_TRACE_FILE", (_dir.path() / "trace.log").string()) {
    KROTrace::ReloadSettings();
  }
  ~TraceCapture() { KROTrace::ReloadSettings(); }  // the variables are restored right after
  std::string Text() const { return ReadText(_dir.path() / "trace.log"); }

 private:
  TempDir _dir;
  ScopedEnv _trace;
  ScopedEnv _file;
};

// The text must match to the character: the rule above has 33 dashes and the one below 34, and
// three of the lines end in a space.
std::string TimerLines(const std::string& label, const std::string& cpu,
                       const std::string& elapsed) {
  return "---------------------------------\n CPU time for " + label + " \n CPU time     : " + cpu +
         " \n Elapsed time : " + elapsed + " \n----------------------------------\n";
}

// Readings go in as milliseconds, CPU first, and come out as seconds with six decimals: 1500 gives
// 1.500000 and 1 gives 0.001000. Spaces at the ends of a label are kept.
TEST(KROPLMxVVSHelperServicesTrace, ReadingsInSeconds) {
  TraceCapture trace;
  KROPLMxVVSHelperServices::TraceTimes("ZUB Checkout call", 1500, 2250);
  KROPLMxVVSHelperServices::TraceTimes(" Extract each file from Zip ", 0, 1);
  EXPECT_EQ(TimerLines("ZUB Checkout call", "1.500000", "2.250000") +
                TimerLines(" Extract each file from Zip ", "0.000000", "0.001000"),
            trace.Text());
}

TEST(KROPLMxVVSHelperServicesTrace, TimerIsReadAndLeftRunning) {
  TraceCapture trace;
  unsigned int never = kNeverStarted;
  KROPLMxVVSHelperServices::TraceTimer(never, "Massive Copy call");
  unsigned int timer = KROResetTimes(KRO_NEW_TIMER);
  // Copied before the call so that a handle changed by TraceTimer would be noticed.
  const unsigned int handle = timer;
  KROPLMxVVSHelperServices::TraceTimer(timer, "GetTicketsForVVSUrls call");
  EXPECT_EQ(handle, timer);
  const std::string text = trace.Text();
  const std::string first = TimerLines("Massive Copy call", "0.000000", "0.000000");
  // Asserted so that the text is at least this long, since the substr below would throw on a
  // shorter one.
  ASSERT_EQ(first, text.substr(0, first.size()));
  // The pattern has to match all of the remaining text, so any output after the second block fails
  // the test.
  EXPECT_THAT(text.substr(first.size()),
              testing::MatchesRegex("-{33}\n CPU time for GetTicketsForVVSUrls call \n"
                                    " CPU time     : [0-9]+\\.[0-9]{6} \n"
                                    " Elapsed time : [0-9]+\\.[0-9]{6} \n-{34}\n"));
}

}  // namespace
