/*
 * Pins down the quoted-token reader, the identifier parser built on the same quoting rules, and
 * the marshalled name of a vault URL. The token table fixes where a token ends and what is
 * appended, once with and once without an output string. The identifier table then puts whole
 * descriptors together and breaks them one field at a time, from the first parenthesis to field
 * six. Result code, identifier and printed message are checked together, since the failures differ
 * in all but the untouched identifier. The last tests compare the marshalled name with what the
 * factory gives for the bare body.
 */
#include <string>

#include "KROPLMQLMarshallingFactory.h"
#include "KROPLMxVVSUtility.h"
#include "KROTestSupport.h"

namespace {

using kro_test::StdoutCapture;

constexpr const char* kOID = "0123456789ABCDEF0123456789ABCDEF";

KROVVSUrl ZubUrl(const std::string& body) { return KROVVSUrl("zub", "", KROUnicodeString(body)); }
// Puts the 32-character identifier in front, so a case needs to spell out only the part after the
// first closing parenthesis.
std::string Sd(const std::string& descriptor) { return std::string("(") + kOID + ")" + descriptor; }

// ---------------------------------------------------------------------------------------
// ReadQuotedToken

struct TokenCase {
  const char* name;
  const char* text;
  int pos;
  // Index just past the closing quote, or -1 when no complete token starts at pos.
  int result;
  const char* token;  // appended to "pre"
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class KROPLMxVVSReadQuotedToken : public testing::TestWithParam<TokenCase> {};

TEST_P(KROPLMxVVSReadQuotedToken, ReadsOneToken) {
  const TokenCase& c = GetParam();
  KROUnicodeString token("pre");
  EXPECT_EQ(c.result, ReadQuotedToken(c.text, c.pos, &token));
  EXPECT_EQ(std::string("pre") + c.token, token.str());
}

// Passing no string must not change the returned end, so a caller can skip a token it has no use
// for.
TEST_P(KROPLMxVVSReadQuotedToken, SameEndWithoutTokenString) {
  const TokenCase& c = GetParam();
  EXPECT_EQ(c.result, ReadQuotedToken(c.text, c.pos, nullptr));
}

// A doubled quote stands for one quote and does not close the token: in 'a''b' the reader goes on
// at index 3 and ends at 6 with a'b. Positions count bytes, so the MultiByte token of four letters
// ends at 8. On failure the string may already hold a part: 'ab'' appends ab' before the end of
// the text is reached, while 'abc, with no further quote, appends nothing. A caller must therefore
// throw the string away when it gets -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, KROPLMxVVSReadQuotedToken,
    testing::Values(
        TokenCase{"Simple", "'abc',x", 0, 5, "abc"}, TokenCase{"AtOffset", "x,'abc'", 2, 7, "abc"},
        TokenCase{"EmptyToken", "''", 0, 2, ""},
        TokenCase{"FourQuotesAreOneQuote", "''''", 0, 4, "'"},
        TokenCase{"DoubledInside", "'a''b'", 0, 6, "a'b"},
        TokenCase{"TwoDoubledInARow", "'a''''b'", 0, 8, "a''b"},
        TokenCase{"DoubledAtEnd", "'Note ''A''',12", 0, 12, "Note 'A'"},
        TokenCase{"CommaInside", "'a,b',c", 0, 5, "a,b"},
        TokenCase{"MultiByte", "'d\xC3\xA9j\xC3\xA0'", 0, 8, "d\xC3\xA9j\xC3\xA0"},
        TokenCase{"QuoteLaterNotAtPos", "x'a'", 0, -1, ""},
        TokenCase{"NoQuoteAtAll", "abc", 0, -1, ""}, TokenCase{"NeverCloses", "'abc", 0, -1, ""},
        TokenCase{"EndsInDoubledQuote", "'ab''", 0, -1, "ab'"},
        TokenCase{"LoneQuote", "'", 0, -1, ""}, TokenCase{"EmptyText", "", 0, -1, ""},
        TokenCase{"NegativePos", "'a'", -1, -1, ""}, TokenCase{"PosAtEnd", "'a'", 3, -1, ""},
        TokenCase{"PosBeyondEnd", "'a'", 100, -1, ""}),
    [](const testing::TestParamInfo<TokenCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------
// GetUniqueIDFromZUBUrl

struct IdCase {
  const char* name;
  KROVVSUrl url;
  HRESULT result;
  // An owned string, because the expected values are joined from kPrefix at run time and a pointer
  // into such a temporary would dangle.
  std::string identifier;  // "before" when unchanged
  const char* output;
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class KROPLMxVVSUniqueID : public testing::TestWithParam<IdCase> {};

TEST_P(KROPLMxVVSUniqueID, ParsesTheDescriptor) {
  const IdCase& c = GetParam();
  StdoutCapture out;
  // Unlike the format parser, which appends, a successful call replaces this text; every other
  // result has to leave it in place.
  KROUnicodeString identifier("before");
  EXPECT_HR(c.result, GetUniqueIDFromZUBUrl(c.url, identifier));
  EXPECT_EQ(c.identifier, identifier.str());
  EXPECT_EQ(c.output, out.Take());
}

constexpr const char* kNoPhysOID = "GetUniqueIDFromZUBUrl no physOID start\n";
constexpr const char* kNoSD = "GetUniqueIDFromZUBUrl invalid VVSURL no SDV1 start\n";
const std::string kPrefix = std::string(kOID) + "_";

// A missing parenthesis gives E_INVALIDARG with a message, a tag other than "SDv1" directly before
// the second parenthesis gives a silent S_FALSE, and a broken field gives a silent E_FAIL. The
// physOID is cut by length, up to 32 characters, and not at its closing parenthesis: ShortPhysOID
// has only 28 characters left and takes them all. In FourQuotes each '''' is read as one quote;
// field two is wrapped in quotes again, giving ''', and field six stays a bare '. Field six must
// start exactly one character after field five ends, so a blank after the comma fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, KROPLMxVVSUniqueID,
    testing::Values(
        IdCase{"Plain", ZubUrl(Sd("SDv1(pdf,'b',12,7,'k','c')")), S_OK, kPrefix + "pdf_'b'_c", ""},
        IdCase{"EmptyFormat", ZubUrl(Sd("SDv1(,'b',1,2,'k','c')")), S_OK, kPrefix + "_'b'_c", ""},
        IdCase{"EmptyTokens", ZubUrl(Sd("SDv1(pdf,'',1,2,'','')")), S_OK, kPrefix + "pdf_''_", ""},
        IdCase{"FourQuotes", ZubUrl(Sd("SDv1(pdf,'''',1,2,'k','''')")), S_OK, kPrefix + "pdf_'''_'",
               ""},
        IdCase{"EmptyFieldsThreeAndFour", ZubUrl(Sd("SDv1(pdf,'b',,,'k','c')")), S_OK,
               kPrefix + "pdf_'b'_c", ""},
        IdCase{"CommasInsideTokens", ZubUrl(Sd("SDv1(pdf,'a,b',1,2,'k,l','c,d')")), S_OK,
               kPrefix + "pdf_'a,b'_c,d", ""},
        IdCase{"NothingAfterFieldSixExamined", ZubUrl(Sd("SDv1(pdf,'b',1,2,'k','c'")), S_OK,
               kPrefix + "pdf_'b'_c", ""},
        IdCase{"ShortPhysOID", ZubUrl("(AB)SDv1(pdf,'b',1,2,'k','c')"), S_OK,
               "AB)SDv1(pdf,'b',1,2,'k','c')_pdf_'b'_c", ""},
        IdCase{"NoParenthesis", ZubUrl("plain"), E_INVALIDARG, "before", kNoPhysOID},
        IdCase{"EmptyUrl", KROVVSUrl(), E_INVALIDARG, "before", kNoPhysOID},
        IdCase{"SingleParenthesis", ZubUrl(std::string("(") + kOID + ")SDv1"), E_INVALIDARG,
               "before", kNoSD},
        IdCase{"OtherVersion", ZubUrl(Sd("SDv2(pdf,'b',1,2,'k','c')")), S_FALSE, "before", ""},
        IdCase{"NoTag", ZubUrl(Sd("(pdf,'b',1,2,'k','c')")), S_FALSE, "before", ""},
        IdCase{"TagNotDirectlyBefore", ZubUrl(Sd("SDv1 (pdf,'b',1,2,'k','c')")), S_FALSE, "before",
               ""},
        IdCase{"EarlierTagInPhysOID",
               ZubUrl("(SDv1456789ABCDEF0123456789ABCDEF)SDv1(pdf,'b',1,2,'k','c')"), S_FALSE,
               "before", ""},
        IdCase{"NoFormatEnd", ZubUrl(Sd("SDv1(pdf)")), E_FAIL, "before", ""},
        IdCase{"FieldTwoUnquoted", ZubUrl(Sd("SDv1(pdf,b,1,2,'k','c')")), E_FAIL, "before", ""},
        IdCase{"FieldTwoEndsInDoubledQuote", ZubUrl(Sd("SDv1(pdf,'ab''")), E_FAIL, "before", ""},
        IdCase{"FieldTwoNeverCloses", ZubUrl(Sd("SDv1(pdf,'ab")), E_FAIL, "before", ""},
        IdCase{"NoFieldThreeEnd", ZubUrl(Sd("SDv1(pdf,'b')")), E_FAIL, "before", ""},
        IdCase{"NoFieldFourEnd", ZubUrl(Sd("SDv1(pdf,'b',1)")), E_FAIL, "before", ""},
        IdCase{"FieldFiveUnquoted", ZubUrl(Sd("SDv1(pdf,'b',1,2,k,'c')")), E_FAIL, "before", ""},
        IdCase{"FieldFiveNeverCloses", ZubUrl(Sd("SDv1(pdf,'b',1,2,'k")), E_FAIL, "before", ""},
        IdCase{"NoFieldSix", ZubUrl(Sd("SDv1(pdf,'b',1,2,'k')")), E_FAIL, "before", ""},
        IdCase{"FieldSixMissingAtEnd", ZubUrl(Sd("SDv1(pdf,'b',1,2,'k'")), E_FAIL, "before", ""},
        IdCase{"FieldSixNotAfterOneSeparator", ZubUrl(Sd("SDv1(pdf,'b',1,2,'k', 'c')")), E_FAIL,
               "before", ""},
        IdCase{"FieldSixNeverCloses", ZubUrl(Sd("SDv1(pdf,'b',1,2,'k','c")), E_FAIL, "before", ""}),
    [](const testing::TestParamInfo<IdCase>& p) { return std::string(p.param.name); });

// Both quoted fields hold 4,194,304 characters, so any fixed buffer or length limit on the way
// would show up as a shortened identifier.
TEST(KROPLMxVVSUniqueIDLarge, HugeFieldsAreTakenWhole) {
  const std::string big(4 << 20, 'z');
  KROUnicodeString identifier;
  EXPECT_HR(S_OK, GetUniqueIDFromZUBUrl(ZubUrl(Sd("SDv1(pdf,'" + big + "',1,2,'k','" + big + "')")),
                                        identifier));
  EXPECT_EQ(kPrefix + "pdf_'" + big + "'_" + big, identifier.str());
}

TEST(KROPLMxVVSUniqueIDLarge, HugeUnclosedTokenFails) {
  KROUnicodeString identifier("before");
  EXPECT_HR(E_FAIL, GetUniqueIDFromZUBUrl(
                        ZubUrl(Sd("SDv1(pdf,'" + std::string(4 << 20, '\'') + "x")), identifier));
  EXPECT_EQ("before", identifier.str());
}

// ---------------------------------------------------------------------------------------
// GetMarshalledZUBUrl

TEST(KROPLMxVVSMarshalledUrl, IsTheFactoryNameOfTheBody) {
  const KROUnicodeString body(Sd("SDv1(pdf,'b',1,2,'k','c')"));
  KROUnicodeString expected, scratch1, scratch2;
  // Only the third argument is compared below; the two scratch strings just take the factory's
  // other outputs.
  ASSERT_HR(S_OK, KROPLMQLMarshallingFactory::MarshallZUBUrl(body, scratch1, expected, scratch2));
  KROUnicodeString name("old");
  EXPECT_HR(S_OK, GetMarshalledZUBUrl(KROVVSUrl("zub", "", body), name));
  EXPECT_EQ(expected, name);
  // Only the body counts, not the text form with its protocol and key.
  KROUnicodeString other;
  EXPECT_HR(S_OK, GetMarshalledZUBUrl(KROVVSUrl("plmx", "key", body), other));
  EXPECT_EQ(expected, other);
}

TEST(KROPLMxVVSMarshalledUrl, FactoryFailureIsReturnedUnchanged) {
  KROUnicodeString name("old");
  EXPECT_HR(E_INVALIDARG, GetMarshalledZUBUrl(KROVVSUrl(), name));
  // An empty body fails just like an unset URL, and neither call may touch the name that the
  // caller passed in.
  EXPECT_HR(E_INVALIDARG, GetMarshalledZUBUrl(KROVVSUrl("zub", "", ""), name));
  EXPECT_EQ("old", name.str());
}

}  // namespace
