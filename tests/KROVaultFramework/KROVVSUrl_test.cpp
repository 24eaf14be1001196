// Vault URLs: text form and its reading back, equality and hashing, file URLs, lists.
#include "KROVVSUrl.h"

#include <functional>

#include "KROListPtrKROVVSUrl.h"
#include "KROTestSupport.h"

namespace {

struct TextCase {
  const char* protocol;
  const char* secondKey;
  const char* body;
  const char* text;
};

// GoogleTest finds this overload by argument type and prints the URL text for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class UrlText : public testing::TestWithParam<TextCase> {};

TEST_P(UrlText, IsWrittenAsDocumentedAndReadsBackAsItself) {
  const TextCase& c = GetParam();
  const KROVVSUrl url(c.protocol, c.secondKey, c.body);
  // ConvertToString appends to the string it is given, while ToUnicodeString returns the text
  // alone. The "kept|" prefix tells the two apart.
  KROUnicodeString text("kept|");
  ASSERT_HR(S_OK, url.ConvertToString(text));
  EXPECT_EQ(std::string("kept|") + c.text, text.str());
  EXPECT_EQ(c.text, url.ToUnicodeString().str());

  KROVVSUrl parsed;
  ASSERT_HR(S_OK, parsed.FromString(c.text));
  EXPECT_EQ(url, parsed);
  EXPECT_STREQ(c.protocol, parsed.GetProtocol().ConvertToChar());
  EXPECT_STREQ(c.secondKey, parsed.GetSecondKey().ConvertToChar());
  EXPECT_EQ(c.body, parsed.GetBody().str());
}

// The first colon ends the protocol, so "zub:a:b:{c}" has the body "a:b:{c}". A second key follows
// in braces and is left out when empty, unless the body itself starts with a brace: then an empty
// "{}" is written, as in "plmx:{}{starts}with a brace". Without it the reader would take "starts"
// for the key.
INSTANTIATE_TEST_SUITE_P(
    Forms, UrlText,
    testing::Values(
        TextCase{"zub", "",
                 "(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf,'Note ''A''',12,7,'k','main')",
                 "zub:(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf,'Note ''A''',12,7,'k','main')"},
        TextCase{"plmx", "store", "(abc)x", "plmx:{store}(abc)x"},
        TextCase{"plmx", "", "{starts}with a brace", "plmx:{}{starts}with a brace"},
        TextCase{"plmx", "k", "{b}", "plmx:{k}{b}"},
        TextCase{"largefile", "", "LFInfo(a:b)(c)", "largefile:LFInfo(a:b)(c)"},
        TextCase{"zub", "", "a:b:{c}", "zub:a:b:{c}"}, TextCase{"zub", "", "}(", "zub:}("},
        TextCase{"zub", "", "", "zub:"}, TextCase{"zub", "k", "", "zub:{k}"},
        TextCase{"", "", "body", ":body"}, TextCase{"", "k", "", ":{k}"},
        TextCase{"file", "", "/tmp/dir with blanks/a.bin", "file:/tmp/dir with blanks/a.bin"},
        TextCase{"zub", "", "é(ü)", "zub:é(ü)"}));

TEST(Url, TheEmptyUrlHasNoText) {
  const KROVVSUrl empty;
  EXPECT_FALSE(empty.IsSet());
  KROUnicodeString text("kept");
  EXPECT_HR(E_FAIL, empty.ConvertToString(text));
  EXPECT_EQ("kept", text.str());
  EXPECT_TRUE(empty.ToUnicodeString().IsEmpty());

  KROVVSUrl url("zub", "", "x");
  // Empty text is valid and resets the URL to the empty one, so it does not count as malformed for
  // lacking a colon.
  ASSERT_HR(S_OK, url.FromString(""));
  EXPECT_EQ(empty, url);
  // A second key alone is enough to make a URL set, even with no protocol and no body.
  EXPECT_TRUE(KROVVSUrl("", "k", "").IsSet());
}

TEST(Url, KeysThatCouldNotBeReadBackAreRefused) {
  // The explicit length of 4 keeps the zero byte and what follows; built from the literal alone
  // the string would end after "z".
  const std::string nul("z\0ub", 4);
  // A colon in the protocol or a closing brace in the key would move the split on reading.
  // "zub:{a}b}x" would come back with the key "a" and the body "b}x". The refusal leaves the
  // output string unchanged.
  for (const KROVVSUrl& url : {KROVVSUrl("a:b", "", "x"), KROVVSUrl("zub", "a}b", "x"),
                               KROVVSUrl(KROOmxKeyString(KROUnicodeString(nul)), "", "x"),
                               KROVVSUrl("zub", KROOmxKeyString(KROUnicodeString(nul)), "x")}) {
    KROUnicodeString text("kept");
    EXPECT_HR(E_INVALIDARG, url.ConvertToString(text));
    EXPECT_EQ("kept", text.str());
  }
}

class MalformedText : public testing::TestWithParam<const char*> {};

// The URL starts with content, so a parser that filled in the protocol before noticing the error
// would fail the comparison.
TEST_P(MalformedText, IsRefusedAndLeavesTheUrlAlone) {
  const KROVVSUrl before("zub", "k", "(b)");
  KROVVSUrl url = before;
  EXPECT_HR(E_INVALIDARG, url.FromString(GetParam()));
  EXPECT_EQ(before, url);
}

// Each text either lacks the colon after the protocol or opens a key brace that never closes.
INSTANTIATE_TEST_SUITE_P(Texts, MalformedText,
                         testing::Values("no colon at all", "zub", "zub:{unclosed", "zub:{",
                                         "{k}body"));

TEST(Url, EqualUrlsCompareAndHashAlike) {
  const std::hash<KROVVSUrl> hash;
  const KROVVSUrl url("zub", "k", "(a)b");
  const KROVVSUrl same("zub", "k", "(a)b");
  EXPECT_EQ(url, same);
  EXPECT_EQ(hash(url), hash(same));
  // Each URL differs from the first in exactly one of the three parts, so equality has to look at
  // all of them. Their hashes are not compared, because unequal values may collide.
  for (const KROVVSUrl& other : {KROVVSUrl("plmx", "k", "(a)b"), KROVVSUrl("zub", "", "(a)b"),
                                 KROVVSUrl("zub", "k", "(a)c")}) {
    EXPECT_FALSE(url == other);
  }
}

TEST(Url, FileUrlsCarryThePath) {
  const KROVVSUrl url = KROVVSUrl::FromFilePath("/tmp/a b/c.bin");
  EXPECT_TRUE(url.IsFileUrl());
  EXPECT_TRUE(url.IsSet());
  EXPECT_EQ("/tmp/a b/c.bin", url.GetBody().str());
  EXPECT_TRUE(url.GetSecondKey().IsEmpty());
  EXPECT_EQ("file:/tmp/a b/c.bin", url.ToUnicodeString().str());
  EXPECT_FALSE(KROVVSUrl("zub", "", "/tmp/a").IsFileUrl());
  EXPECT_FALSE(KROVVSUrl("FILE", "", "/tmp/a").IsFileUrl());
  EXPECT_FALSE(KROVVSUrl().IsFileUrl());
}

// The list holds pointers and the array holds URLs, counted from 1, so the first list entry is
// urls[1]. A null entry becomes an unset URL rather than being skipped, which keeps later entries
// in their positions: the third one is still urls[3].
TEST(Sys2OmxUrls, CopiesTheListInOrder) {
  KROVVSUrl first("zub", "", "(1)");
  KROVVSUrl second("plmx", "k", "(2)");
  KROListPtrKROVVSUrl list;
  list.Append(&first);
  list.Append(nullptr);
  list.Append(&second);
  const KROOmxArray<KROVVSUrl> urls = VVS::Sys2Omx_Urls(list);
  ASSERT_EQ(3, urls.Size());
  EXPECT_EQ(first, urls[1]);
  EXPECT_FALSE(urls[2].IsSet());
  EXPECT_EQ(second, urls[3]);
  EXPECT_TRUE(VVS::Sys2Omx_Urls(KROListPtrKROVVSUrl()).IsEmpty());
}

}  // namespace
