/*
 * Checks how the format and the identifier are cut out of a vault URL's text, and how a list of
 * URLs is written to the trace. One example URL goes through both parsers first, with the offsets
 * of its marks pinned, so that a shifted cut can be told from a changed text form. A table then
 * runs the format parser alone over good and broken URLs and compares result, output string and
 * printed message together. The dump tests steer the trace through environment variables and read
 * back the file it writes.
 */
#include "KROPLMxVVSUtility.h"

#include <fstream>
#include <sstream>
#include <string>

#include "KROTestSupport.h"
#include "KROTrace.h"

namespace {

using kro_test::StdoutCapture;

constexpr const char* kExampleBody =
    "(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf,'Note ''A''',12,7,'k','main')";
constexpr const char* kExampleText =
    "zub:(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf,'Note ''A''',12,7,'k','main')";

KROVVSUrl ZubUrl(const std::string& body) { return KROVVSUrl("zub", "", KROUnicodeString(body)); }

// The example vault URL, taken through both parsers.
TEST(KROPLMxVVSUrlOfAPartDocument, TextHasTheExpectedForm) {
  KROUnicodeString text;
  ASSERT_HR(S_OK, ZubUrl(kExampleBody).ConvertToString(text));
  EXPECT_EQ(kExampleText, text.str());
  EXPECT_EQ(76, text.GetLengthInChar());
  // The marks the parsers cut at.
  EXPECT_EQ(4, text.SearchSubString("("));
  EXPECT_EQ(38, text.SearchSubString("SDv1"));
  // Starting at 5, just past the first parenthesis at 4, is what makes this search find the second
  // one.
  EXPECT_EQ(42, text.SearchSubString("(", 5));
  // The comma search starts at the second parenthesis, 42, so the comma at 46 leaves characters 43
  // to 45, "pdf", as the format.
  EXPECT_EQ(46, text.SearchSubString(",", 42));
}

TEST(KROPLMxVVSUrlOfAPartDocument, FormatAndIdentifier) {
  KROVVSUrl url = ZubUrl(kExampleBody);
  StdoutCapture out;
  KROUnicodeString format;
  EXPECT_HR(S_OK, KROPLMxVVSUtility::GetFormatInfoFromVVSURL(url, format));
  EXPECT_EQ("pdf", format.str());
  KROUnicodeString identifier;
  EXPECT_HR(S_OK, GetUniqueIDFromZUBUrl(url, identifier));
  // Field two has its doubled quotes reduced, ''A'' to 'A', and then stands between single quotes
  // again, while "main" goes in bare. The fields 12, 7 and 'k' do not show up in the identifier.
  EXPECT_EQ("0123456789ABCDEF0123456789ABCDEF_pdf_'Note 'A''_main", identifier.str());
  EXPECT_EQ("", out.Take());
}

// The format depends on the parentheses and the comma, not on the tag, so "SDv2" still gives
// "pdf". The identifier parser answers S_FALSE, which SUCCEEDED accepts as well: a caller has to
// compare with S_OK before it uses the string.
TEST(KROPLMxVVSUrlOfAPartDocument, OtherDescriptorVersionKeepsFormatButNoIdentifier) {
  std::string body = kExampleBody;
  body.replace(body.find("SDv1("), 5, "SDv2(");
  KROVVSUrl url = ZubUrl(body);
  StdoutCapture out;
  KROUnicodeString format;
  EXPECT_HR(S_OK, KROPLMxVVSUtility::GetFormatInfoFromVVSURL(url, format));
  EXPECT_EQ("pdf", format.str());
  KROUnicodeString identifier("unchanged");
  EXPECT_HR(S_FALSE, GetUniqueIDFromZUBUrl(url, identifier));
  EXPECT_EQ("unchanged", identifier.str());
  EXPECT_EQ("", out.Take());
}

// ---------------------------------------------------------------------------------------
// GetFormatInfoFromVVSURL

struct FormatCase {
  const char* name;
  KROVVSUrl url;
  HRESULT result;
  const char* format;  // appended to "pre"
  const char* output;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class KROPLMxVVSUtilityFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(KROPLMxVVSUtilityFormat, CutsAtTheMarks) {
  FormatCase c = GetParam();
  StdoutCapture out;
  // The non-empty start value shows that a format is appended, and that a failed call leaves the
  // string as it was.
  KROUnicodeString format("pre");
  EXPECT_HR(c.result, KROPLMxVVSUtility::GetFormatInfoFromVVSURL(c.url, format));
  EXPECT_EQ(c.format, format.str());
  EXPECT_EQ(c.output, out.Take());
}

constexpr const char* kNoPhysOID =
    "KROPLMxVVSUtility::GetFormatInfoFromVVSURL invalid VVSURL no physOID start\n";
constexpr const char* kNoSD =
    "KROPLMxVVSUtility::GetFormatInfoFromVVSURL invalid VVSURL no SD start\n";
constexpr const char* kNoFormatEnd =
    "KROPLMxVVSUtility::GetFormatInfoFromVVSURL invalid VVSURL no formatEnd\n";

// In CommaBeforeSdIgnored the comma of "(o,d)" lies before the second parenthesis and must not end
// the format, which is why "txt" comes out. SingleParenthesis and ParenthesisLast both have a
// first mark but no second, so they report the missing SD start and not the missing physOID.
// EmptyFormat is a success that appends nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, KROPLMxVVSUtilityFormat,
    testing::Values(
        FormatCase{"Appended", ZubUrl("(oid)SDv1(pdf,'b',1,2,'x','c')"), S_OK, "prepdf", ""},
        FormatCase{"NoTagNeeded", ZubUrl("(oid)(CATPart,x"), S_OK, "preCATPart", ""},
        FormatCase{"EmptyFormat", ZubUrl("(oid)SDv1(,'b',1,2,'x','c')"), S_OK, "pre", ""},
        FormatCase{"CommaBeforeSdIgnored", ZubUrl("(o,d)SDv1(txt,"), S_OK, "pretxt", ""},
        FormatCase{"MultiByteFormat", ZubUrl("(oid)(d\xC3\xA9j\xC3\xA0,"), S_OK,
                   "pred\xC3\xA9j\xC3\xA0", ""},
        FormatCase{"NoParenthesis", ZubUrl("plain text"), E_INVALIDARG, "pre", kNoPhysOID},
        FormatCase{"EmptyUrl", KROVVSUrl(), E_INVALIDARG, "pre", kNoPhysOID},
        FormatCase{"SingleParenthesis", ZubUrl("(0123456789ABCDEF0123456789ABCDEF)SDv1"),
                   E_INVALIDARG, "pre", kNoSD},
        FormatCase{"ParenthesisLast", ZubUrl("abc("), E_INVALIDARG, "pre", kNoSD},
        FormatCase{"NoFormatEnd", ZubUrl("(oid)SDv1(pdf)"), E_INVALIDARG, "pre", kNoFormatEnd}),
    [](const testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

TEST(KROPLMxVVSUtilityFormatLarge, HugeFormatIsTakenWhole) {
  const std::string big(4 << 20, 'f');
  KROVVSUrl url = ZubUrl("(oid)SDv1(" + big + ",'b',1,2,'x','c')");
  KROUnicodeString format;
  EXPECT_HR(S_OK, KROPLMxVVSUtility::GetFormatInfoFromVVSURL(url, format));
  EXPECT_EQ(big, format.str());
}

TEST(KROPLMxVVSUtilityFormatLarge, HugeTextWithoutMarksFails) {
  KROVVSUrl url = ZubUrl(std::string(4 << 20, 'x'));
  StdoutCapture out;
  KROUnicodeString format;
  EXPECT_HR(E_INVALIDARG, KROPLMxVVSUtility::GetFormatInfoFromVVSURL(url, format));
  EXPECT_EQ(kNoPhysOID, out.Take());
  EXPECT_TRUE(format.IsEmpty());
}

// ---------------------------------------------------------------------------------------
// DumpVVSURL

using kro_test::ReadFile;

// The members are initialised in the order they are declared: the path needs the directory, and
// the variable needs the path. Reloading on both sides of a test keeps settings from leaking
// between tests. Each test sets KRO_TRACE only after SetUp, which works because the settings are
// read again at the next trace and not during the reload.
class KROPLMxVVSUtilityDump : public testing::Test {
 protected:
  void SetUp() override { KROTrace::ReloadSettings(); }
  void TearDown() override { KROTrace::ReloadSettings(); }
  kro_test::TempDir _dir;
  std::filesystem::path _file = _dir.path() / "trace.log";
  kro_test::ScopedEnv _traceFile{"KRO_TRACE_FILE", _file.string()};
};

TEST_F(KROPLMxVVSUtilityDump, ListsCountThenEachUrl) {
  kro_test::ScopedEnv on("KRO_TRACE", "PLMxVVS");
  KROOmxArray<KROVVSUrl> urls;
  urls.Append(ZubUrl(kExampleBody));
  // The "%s" in the path must reach the trace unchanged, which it would not if the URL text were
  // used as a format string.
  urls.Append(KROVVSUrl::FromFilePath("/tmp/100%s.bin"));
  KROPLMxVVSUtility::DumpVVSURL(urls);
  EXPECT_EQ(std::string("url nbr:2\nurl 1:") + kExampleText + " \nurl 2:file:/tmp/100%s.bin \n",
            ReadFile(_file));
}

TEST_F(KROPLMxVVSUtilityDump, EmptyArrayGivesTheCountLineOnly) {
  kro_test::ScopedEnv on("KRO_TRACE", "PLMxVVS");
  KROPLMxVVSUtility::DumpVVSURL(KROOmxArray<KROVVSUrl>());
  EXPECT_EQ("url nbr:0\n", ReadFile(_file));
}

TEST_F(KROPLMxVVSUtilityDump, SilentWhileTheChannelIsOff) {
  kro_test::ScopedEnv off("KRO_TRACE", std::nullopt);
  KROOmxArray<KROVVSUrl> urls;
  urls.Append(ZubUrl(kExampleBody));
  StdoutCapture out;
  KROPLMxVVSUtility::DumpVVSURL(urls);
  EXPECT_EQ("", out.Take());
  // The directory is fresh for each test, so a trace file found here could only come from this
  // call.
  EXPECT_FALSE(std::filesystem::exists(_file));
}

}  // namespace
