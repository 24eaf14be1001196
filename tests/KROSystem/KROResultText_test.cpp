// The words a result code is shown with, and a hint only where the user can act.
#include "KROResultText.h"

#include "KROTestSupport.h"

namespace {

struct WordsCase {
  HRESULT code;
  const char* words;
  const char* hint;
};
// GoogleTest finds this by argument-dependent lookup and prints the code for a failing row;
// without it the raw bytes of the struct would be shown.
void PrintTo(const WordsCase& c, std::ostream* os) { *os << KROHexCode(c.code); }

class ResultWords : public testing::TestWithParam<WordsCase> {};

TEST_P(ResultWords, CodesAUserMeetsHaveWordsAndNoHexCode) {
  const KROResultWords result = KRODescribeResult(GetParam().code);
  EXPECT_EQ(GetParam().words, result.words);
  EXPECT_EQ(GetParam().hint, result.hint);
}

// Both access-denied codes share one wording and hint, so the user sees no difference between
// them. The last row is a code without words of its own, which falls back to its hexadecimal
// value. An empty hint means that there is nothing to suggest.
INSTANTIATE_TEST_SUITE_P(
    Codes, ResultWords,
    testing::Values(
        WordsCase{STG_E_MEDIUMFULL, "disk full (no space left, or the quota is reached)",
                  "free some space and try again"},
        WordsCase{STG_E_ACCESSDENIED, "permission denied (read-only or not permitted)",
                  "check the permissions of the file, folder or store"},
        WordsCase{E_ACCESSDENIED, "permission denied (read-only or not permitted)",
                  "check the permissions of the file, folder or store"},
        WordsCase{STG_E_FILENOTFOUND, "not found (a file, folder or store is missing)", ""},
        WordsCase{KRO_E_ZUB_CHECKSUM_MISMATCH,
                  "the bytes do not match their MD5 checksum (they are damaged)", ""},
        WordsCase{E_INVALIDARG, "not a valid name, URL or argument", ""},
        WordsCase{E_FAIL, "failed", ""},
        WordsCase{static_cast<HRESULT>(0x80041234u), "error 0x80041234", ""}));

// The text is built as subject, colon, words, and then a semicolon and the hint only if there is
// one. E_FAIL has no hint, so its line ends right after "failed".
TEST(ResultWords, AFailureNamesWhatFailedBeforeItsWords) {
  EXPECT_EQ(
      "cannot write /x: disk full (no space left, or the quota is reached); free some space and "
      "try again",
      KRODescribeFailure("cannot write /x", STG_E_MEDIUMFULL));
  EXPECT_EQ("reading s: failed", KRODescribeFailure(KROUnicodeString("reading s"), E_FAIL));
}

}  // namespace
