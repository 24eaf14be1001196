/*
 * Checks the way from a file name to a new vault URL and back to a local name, and which URLs
 * count as vault URLs at all. NewUrl stores the name and a format in the URL, and LocalName reads
 * the name back, or falls back to the identifier when the stored name could not serve as a plain
 * file name.
 */
#include "VvsVaultNames.h"

#include <gtest/gtest.h>

#include "KROPLMxVVSUtility.h"

namespace {

struct NameCase {
  const char* file;
  const char* format;
};

class NewUrl : public testing::TestWithParam<NameCase> {};

TEST_P(NewUrl, CarriesTheNameAndFormatAndComesBackAsTheFileName) {
  const KROVVSUrl url = VvsVaultNames::NewUrl(GetParam().file);
  KROVVSUrl copy = url;
  KROUnicodeString format;
  ASSERT_EQ(S_OK, KROPLMxVVSUtility::GetFormatInfoFromVVSURL(copy, format));
  EXPECT_EQ(GetParam().format, format.str());
  KROUnicodeString identifier;
  EXPECT_EQ(S_OK, GetUniqueIDFromZUBUrl(url, identifier)) << "the plug-in can read it";
  EXPECT_EQ(GetParam().file, VvsVaultNames::LocalName(url));
  EXPECT_TRUE(VvsVaultNames::IsVaultUrl(url));
}

// The format is the lower-cased text after the last dot, so "archive.tar.gz" gives "gz". With no
// extension, an empty one, or one with a character such as "-", it is "bin". The name itself comes
// back unchanged, capitals included.
INSTANTIATE_TEST_SUITE_P(Files, NewUrl,
                         testing::Values(NameCase{"report.PDF", "pdf"},
                                         NameCase{"it's a 'note'.txt", "txt"},
                                         NameCase{"no-extension", "bin"},
                                         NameCase{"archive.tar.gz", "gz"},
                                         NameCase{"odd.e-x", "bin"}, NameCase{"trailing.", "bin"},
                                         NameCase{"comma,paren(1).doc", "doc"}));

TEST(NewUrl, EveryUrlIsNew) {
  // Both URLs are made from the same name, so the difference has to come from the identifier.
  EXPECT_NE(VvsVaultNames::NewUrl("a").ToUnicodeString().str(),
            VvsVaultNames::NewUrl("a").ToUnicodeString().str());
}

class UnsafeName : public testing::TestWithParam<std::string> {};

// A name that would leave the target folder, hide the file or be no name at all gives
// way to the stream's identifier.
TEST_P(UnsafeName, GivesWayToTheIdentifier) {
  std::string quoted;
  // Single quotes are doubled so that one inside a name does not end the quoted field early.
  for (char c : GetParam()) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  KROVVSUrl url(
      "zub", "",
      KROUnicodeString("(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf,'" + quoted + "',1,1,'k','m')"));
  // The format in the URL supplies the extension of the fallback name.
  EXPECT_EQ("0123456789ABCDEF0123456789ABCDEF.pdf", VvsVaultNames::LocalName(url));
}

// The last name has 256 bytes, one more than the 255 that common Linux file systems allow.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeName,
                         testing::Values("", ".", "..", "../../etc/passwd", "a/b", "a\\b",
                                         ".hidden", std::string("tab\there"),
                                         std::string(256, 'x')));

TEST(LocalName, UrlsWithoutADescriptorStillGetASafeName) {
  // An identifier is checked too: one that holds a path gives way to the fixed name "stream".
  // Without a descriptor there is no format, so "ABC" gets no extension.
  EXPECT_EQ("stream", VvsVaultNames::LocalName(KROVVSUrl("zub", "", "(../../x)")));
  EXPECT_EQ("ABC", VvsVaultNames::LocalName(KROVVSUrl("zub", "", "(ABC)")));
  EXPECT_FALSE(VvsVaultNames::IsVaultUrl(KROVVSUrl::FromFilePath("/tmp/a")));
}

struct VaultUrlCase {
  const char* text;
  bool vault;
};
void PrintTo(const VaultUrlCase& c, std::ostream* os) { *os << c.text; }

class IsVaultUrl : public testing::TestWithParam<VaultUrlCase> {};

// Text that no store could hold is refused as "not a vault URL", never looked for.
TEST_P(IsVaultUrl, OnlyTheShapesOfStoredStreams) {
  KROVVSUrl url;
  // Text may be turned down by the URL parser or by IsVaultUrl, and either counts as not a vault
  // URL.
  const bool read = SUCCEEDED(url.FromString(KROUnicodeString(GetParam().text)));
  EXPECT_EQ(GetParam().vault, read && VvsVaultNames::IsVaultUrl(url));
}

// "zub:(ABC)" is refused here for lack of a descriptor, although LocalName can still name it.
INSTANTIATE_TEST_SUITE_P(
    Texts, IsVaultUrl,
    testing::Values(VaultUrlCase{"zub:(ABC)SDv1(txt,'a.txt',1,1,'vvs','main')", true},
                    VaultUrlCase{"plmx:(ABC)SDv1(txt,'a.txt',1,1,'vvs','main')", true},
                    VaultUrlCase{"largefile:LFInfo(1,a/b.bin,3)", true},
                    VaultUrlCase{"zub:garbage", false}, VaultUrlCase{"zub:", false},
                    VaultUrlCase{"zub:()SDv1(txt)", false}, VaultUrlCase{"zub:(ABC)", false},
                    VaultUrlCase{"zub:(ABC", false}, VaultUrlCase{"largefile:garbage", false},
                    VaultUrlCase{"https://example.com/ghost.txt", false}));

}  // namespace
