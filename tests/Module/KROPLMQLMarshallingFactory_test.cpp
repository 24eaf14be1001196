/*
 * Checks the file names that MarshallZUBUrl derives from a URL body: a readable part of at most 96
 * characters, an underscore and 32 lowercase hexadecimal digits. NameOf marshals a body and
 * records a test failure unless the call answers S_OK; ExpectValidFileName checks the shape and
 * length of a name. Fixed bodies pin exact names, generated bodies check that different bodies
 * keep different names, and bodies full of awkward characters check that the name stays usable as
 * a file name.
 */
#include "KROPLMQLMarshallingFactory.h"

#include <regex>
#include <set>
#include <string>

#include "KROTestSupport.h"

namespace {

// The name comes back in the third argument; the two scratch strings are passed empty and not
// looked at afterwards.
HRESULT Marshall(const std::string& body, KROUnicodeString& name) {
  KROUnicodeString scratch1, scratch2;
  return KROPLMQLMarshallingFactory::MarshallZUBUrl(KROUnicodeString(body), scratch1, name,
                                                    scratch2);
}

std::string NameOf(const std::string& body) {
  KROUnicodeString name;
  EXPECT_HR(S_OK, Marshall(body, name));
  return name.str();
}

// A name that both Linux and Windows accept as a file name: no separators, reserved or
// control characters, nothing hidden, no trailing dot or blank, and short.
void ExpectValidFileName(const std::string& name) {
  // The readable part may be missing, but when present it starts with neither a dot nor an
  // underscore. regex_match needs the whole string to match, so trailing characters fail too.
  static const std::regex kShape("([A-Za-z0-9-][A-Za-z0-9._-]*)?_[0-9a-f]{32}");
  EXPECT_TRUE(std::regex_match(name, kShape)) << name;
  // 96 readable characters, 1 underscore and 32 digits make 129.
  EXPECT_LE(name.size(), 129u) << name;
}

// Fixed bodies with the names they must keep in every release: the names are keys of
// streams stored on servers and of files left in temporary directories.
struct NameCase {
  const char* name;
  const char* body;
  const char* expected;
};

// GoogleTest finds this overload by argument type and prints the case name in its messages instead
// of the bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class KROPLMQLMarshallingFactoryNames : public testing::TestWithParam<NameCase> {};

TEST_P(KROPLMQLMarshallingFactoryNames, StableName) {
  EXPECT_EQ(GetParam().expected, NameOf(GetParam().body));
  ExpectValidFileName(GetParam().expected);
}

// Runs of dropped characters shrink to one underscore: in Path the leading slash vanishes and the
// inner ones become "_", and in MultiByte the two bytes of an accented letter give a single "_".
// NothingReadable keeps no character, so its name starts at the underscore before the digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, KROPLMQLMarshallingFactoryNames,
    testing::Values(
        NameCase{"VaultBody",
                 "(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf,'Note ''A''',12,7,'k','main')",
                 "0123456789ABCDEF0123456789ABCDEF_SDv1_pdf_Note_A_12_7_k_main_"
                 "7120d145846e7c5d3eeb42c63726f1d7"},
        NameCase{"Path", "/srv/data/report.pdf",
                 "srv_data_report.pdf_3d980698a7cc4ae4f7e46b1edb4d3a40"},
        NameCase{"NothingReadable", "((''))", "_752b25464b316ca0c043c458a360325c"},
        NameCase{"MultiByte", "R\xC3\xA9sum\xC3\xA9 final.txt",
                 "R_sum_final.txt_0e9d969b73c69c16f8f93ce20c132538"}),
    [](const testing::TestParamInfo<NameCase>& p) { return std::string(p.param.name); });

TEST(KROPLMQLMarshallingFactory, SameBodySameName) {
  const std::string body = "(0123)SDv1(CATPart,'x',1,2,'k','v')";
  EXPECT_EQ(NameOf(body), NameOf(body));
}

TEST(KROPLMQLMarshallingFactory, SimilarBodiesGetDistinctNames) {
  // Bodies that differ in one character, only in case, or only in characters the
  // readable part drops, and long bodies that share the part that is kept readable.
  std::set<std::string> bodies;
  // Each of the 64 positions is replaced by each of 10 characters. Some replacements give the same
  // body, for instance "a" put where "a" stood, so the set drops duplicates before the counts are
  // compared.
  const std::string base = "(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf,'doc',1,2,'k','main')";
  for (std::size_t i = 0; i < base.size(); ++i) {
    for (const char c : std::string("aA0/\\:_ .'")) {
      std::string body = base;
      body[i] = c;
      bodies.insert(body);
    }
  }
  // The 200 equal characters exceed the 96 kept ones, so these names can differ only in their
  // digits.
  const std::string longPrefix(200, 'p');
  for (int i = 0; i < 2000; ++i) bodies.insert(longPrefix + std::to_string(i));
  std::set<std::string> names;
  for (const std::string& body : bodies) names.insert(NameOf(body));
  EXPECT_EQ(bodies.size(), names.size());
  // Windows compares names without regard to case.
  std::set<std::string> folded;
  for (std::string name : names) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    folded.insert(name);
  }
  EXPECT_EQ(names.size(), folded.size());
}

TEST(KROPLMQLMarshallingFactory, HugeBodyGivesShortName) {
  const std::string body(100 * 1024, 'a');
  const std::string name = NameOf(body);
  EXPECT_EQ(std::string(96, 'a') + "_", name.substr(0, 97));
  ExpectValidFileName(name);
}

// The body is a std::string here, since a case may contain a NUL that would end a C string early.
struct CharsetCase {
  const char* name;
  std::string body;
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class KROPLMQLMarshallingFactoryCharset : public testing::TestWithParam<CharsetCase> {};

TEST_P(KROPLMQLMarshallingFactoryCharset, ValidFileName) {
  ExpectValidFileName(NameOf(GetParam().body));
}

std::string AllBytes() {
  std::string bytes;
  // Starts at 1 because the EmbeddedNul case covers zero.
  for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

// MultiByteAtCut puts a three-byte character at positions 96 to 98, so the limit of 96 falls
// inside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, KROPLMQLMarshallingFactoryCharset,
    testing::Values(CharsetCase{"AllBytes", AllBytes()},
                    CharsetCase{"Reserved", "a/b\\c:d*e?f\"g<h>i|j"},
                    CharsetCase{"Controls",
                                "a\tb\nc\rd\x01"
                                "e\x7f"},
                    CharsetCase{"EmbeddedNul", std::string("a\0b", 3)},
                    CharsetCase{"LeadingDots", "...hidden"}, CharsetCase{"DotsOnly", ".."},
                    CharsetCase{"TrailingDotAndBlank", "name. "},
                    CharsetCase{"LeadingSeparators", "__/ x"}, CharsetCase{"WindowsDevice", "CON"},
                    CharsetCase{"MultiByteAtCut", std::string(95, 'a') + "\xE2\x82\xAC" + "bbb"},
                    CharsetCase{"MultiByteOnly", std::string(300, '\xC3')}),
    [](const testing::TestParamInfo<CharsetCase>& p) { return std::string(p.param.name); });

TEST(KROPLMQLMarshallingFactory, NameIsAssignedNotAppended) {
  // The old content would show up in the result if the name were appended.
  KROUnicodeString name("old");
  ASSERT_HR(S_OK, Marshall("/srv/data/report.pdf", name));
  EXPECT_EQ("srv_data_report.pdf_3d980698a7cc4ae4f7e46b1edb4d3a40", name.str());
}

TEST(KROPLMQLMarshallingFactory, EmptyBodyIsRefused) {
  // A refused body must also leave the caller's string as it was.
  KROUnicodeString name("old");
  EXPECT_HR(E_INVALIDARG, Marshall("", name));
  EXPECT_EQ("old", name.str());
}

}  // namespace
