/*
 * Checks the text of a progress line built from bytes done and in total, files done and in total,
 * and the seconds passed.
 */
#include "VvsProgressLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LineCase {
  const char* label;
  VvsProgressState state;
  const char* expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class Line : public testing::TestWithParam<LineCase> {};

TEST_P(Line, SaysWhereTheTransferStands) {
  EXPECT_EQ(VvsProgressLine::Format("download", GetParam().state), GetParam().expected);
}

// In the first case 5 of 10 MB fill 15 of 30 marks, 5 MB in 2 seconds make 2.5 MB/s, and the other
// 5 MB need 2 seconds more. Shares are cut, not rounded up: a quarter of 30 gives 7 marks. Past
// the total, the rate uses the capped 10 MB over 4 seconds, not 12. The last case has 3999 seconds
// left, shown as 1:06:39.
INSTANTIATE_TEST_SUITE_P(
    States, Line,
    testing::Values(
        LineCase{"half_way",
                 {5'000'000, 10'000'000, 3, 6, 2.0},
                 "download [###############               ]  50%  3/6 files  5.0/10.0 MB  2.5 "
                 "MB/s  0:02 left"},
        LineCase{"nothing_yet",
                 {0, 10'000'000, 0, 6, 0.5},
                 "download [                              ]   0%  0/6 files  0.0/10.0 MB  0.0 "
                 "MB/s  --:-- left"},
        // More bytes than announced (a stream grew): never past the total.
        LineCase{"past_the_total",
                 {12'000'000, 10'000'000, 6, 6, 4.0},
                 "download [##############################] 100%  6/6 files  10.0/10.0 MB  2.5 "
                 "MB/s  0:00 left"},
        // No byte total: the share follows the files, and no time left is guessed.
        LineCase{"files_only",
                 {1'000'000, 0, 1, 4, 1.0},
                 "download [#######                       ]  25%  1/4 files  1.0 MB  1.0 MB/s  "
                 "--:-- left"},
        LineCase{"hours_left",
                 {1'000'000, 4'000'000'000, 0, 1, 1.0},
                 "download [                              ]   0%  0/1 files  1.0/4000.0 MB  1.0 "
                 "MB/s  1:06:39 left"}),
    [](const testing::TestParamInfo<LineCase>& row) { return std::string(row.param.label); });

}  // namespace
