/*
 * Checks the error log's record format and destination by writing records through LogError and
 * reading the text back. KRO_ERROR_LOG selects the destination: with a path set, records are
 * appended to that file, and with it unset they go to standard error. Comparisons leave the
 * timestamp open, since it differs from run to run.
 */
#include "KROOmxLog.h"

#include <fstream>
#include <sstream>

#include "KROTestSupport.h"

namespace {

// A line break left inside a message would show up as an extra element, which the size checks
// catch.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(KROOmxLog, AppendsOneLineRecordsToTheLogFile) {
  kro_test::TempDir dir;
  const auto path = dir.path() / "errors.log";
  // Still being first afterwards proves that the log is appended to, not truncated.
  std::ofstream(path) << "earlier line\n";
  kro_test::ScopedEnv env("KRO_ERROR_LOG", path.string());
  KROOmx::LogError(1, "src/KROPLMxVVSMassiveCopy.cpp", 123, "VVS2ZUB1",
                   "Massive copy failed in KROZUBClient with errmsg line one\nline two\r\n");
  // Null texts must come out as empty fields, giving "id= at :0: ".
  KROOmx::LogError(2, nullptr, 0, nullptr, nullptr);
  const auto lines = ReadLines(path);
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("earlier line", lines[0]);
  // Each break character becomes one space: "\n" gives the single space between the lines, "\r\n"
  // the two at the end.
  EXPECT_THAT(lines[1],
              testing::MatchesRegex(
                  "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z ERROR sev=1 "
                  "id=VVS2ZUB1 at KROPLMxVVSMassiveCopy\\.cpp:123: Massive copy failed in "
                  "KROZUBClient with errmsg line one line two  "));
  EXPECT_THAT(lines[2], testing::EndsWith(" ERROR sev=2 id= at :0: "));
}

// The build machine's folders never reach a record: the file's name and line do.
TEST(KROOmxLog, NamesTheSourceFileWithoutItsFolders) {
  kro_test::TempDir dir;
  const auto path = dir.path() / "errors.log";
  kro_test::ScopedEnv env("KRO_ERROR_LOG", path.string());
  // Slashes and backslashes both count as separators, and a bare name stays as it is.
  for (const char* file :
       {"/home/builder/src/KROPLMImplMx/KROVVSURLInputStreamSource.cpp",
        "C:\\build\\src\\KROVVSURLInputStreamSource.cpp", "KROVVSURLInputStreamSource.cpp"})
    KROOmx::LogError(1, file, 104, "VVSISS01", "text");
  const auto lines = ReadLines(path);
  ASSERT_EQ(3u, lines.size());
  for (const std::string& line : lines)
    EXPECT_THAT(line,
                testing::EndsWith(" id=VVSISS01 at KROVVSURLInputStreamSource.cpp:104: text"));
}

TEST(KROOmxLog, GoesToStandardErrorWithoutALogFile) {
  kro_test::ScopedEnv env("KRO_ERROR_LOG", std::nullopt);
  // Capturing has to start before the record is written.
  testing::internal::CaptureStderr();
  KROOmx::LogError(1, "f.cpp", 7, "VVSISS01", "text");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::EndsWith(" ERROR sev=1 id=VVSISS01 at f.cpp:7: text\n"));
}

}  // namespace
