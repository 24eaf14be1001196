#include "KROOmyCioUtils.h"

#include <cstring>
#include <set>
#include <string>

#include "KROOmxTextStream.h"
#include "KROTestSupport.h"

namespace {

const KROVVSUrl kUrl("zub", "", "(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf)");

KROOmyStreamId Cleared() {
  KROOmyStreamId id;
  std::memset(&id, 0, sizeof id);
  return id;
}

std::string Raw(const KROOmyStreamId& id) {
  return std::string(reinterpret_cast<const char*>(id.bytes), sizeof id.bytes);
}

// What a user of the identifier does to get a name: the 32 bytes through a text stream,
// read back as text, without the first two and the last character.
std::string NameOf(const KROOmyStreamId& id) {
  KROOmxTextStream stream;
  stream.binary(id.bytes, sizeof id.bytes);
  KROUnicodeString text;
  EXPECT_HR(S_OK, stream.ToUtf8Text(text));
  return text.SubString(2, text.GetLengthInChar() - 3).str();
}

std::string NameFor(const KROVVSUrl& url, const char* context = "") {
  KROOmyStreamId id = Cleared();
  EXPECT_HR(S_OK, KROOmyCioUtils::CreateStreamId(url, context, 0, id));
  return NameOf(id);
}

TEST(KROOmyCioUtils, FillsAllThirtyTwoBytesWithMarksAroundAHexName) {
  KROOmyStreamId id = Cleared();
  ASSERT_HR(S_OK, KROOmyCioUtils::CreateStreamId(kUrl, "", 0, id));
  const std::string raw = Raw(id);
  EXPECT_EQ("S:", raw.substr(0, 2));
  EXPECT_EQ(';', raw[31]);
  const std::string name = raw.substr(KROOmyCioUtils::kNameOffset, KROOmyCioUtils::kNameLength);
  EXPECT_EQ(std::string::npos, name.find_first_not_of("0123456789abcdef")) << name;
}

TEST(KROOmyCioUtils, TheNameIsTheDigestOfTheUrlTextInEveryProcess) {
  // The first 29 digits of SHA-256("47:" + URL text), fixed here so that a change of
  // the recipe, which would rename every stored stream, cannot pass unnoticed.
  EXPECT_EQ("937508e4f6d61e7905106aa2ddbd2", NameFor(kUrl));
  EXPECT_EQ("06c25ab7a04a8a884538c01fd0ab9", NameFor(kUrl, "checkout"));
  // Equal URLs built apart give the same name.
  EXPECT_EQ(NameFor(kUrl),
            NameFor(KROVVSUrl("zub", "", "(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf)")));
}

TEST(KROOmyCioUtils, DifferentUrlsAndContextsGiveDifferentNames) {
  std::set<std::string> names;
  const std::string base = kUrl.GetBody().str();
  for (int i = 0; i < 2000; ++i)
    names.insert(NameFor(KROVVSUrl("zub", "", base + std::to_string(i))));
  // URLs that differ only in their second key, their scheme or the case of the body.
  names.insert(NameFor(KROVVSUrl("zub", "v2", base)));
  names.insert(NameFor(KROVVSUrl("plmx", "", base)));
  names.insert(NameFor(KROVVSUrl("zub", "", "(0123456789abcdef0123456789abcdef)SDv1(pdf)")));
  EXPECT_EQ(2003u, names.size());

  // A context never collides with a longer URL that ends in it.
  EXPECT_NE(NameFor(KROVVSUrl("zub", "", "(A)"), "B"), NameFor(KROVVSUrl("zub", "", "(A)B")));
  EXPECT_NE(NameFor(kUrl), NameFor(kUrl, "x"));
}

TEST(KROOmyCioUtils, RefusesWhatCannotBeNamedAndLeavesTheIdentifierAlone) {
  struct Case {
    KROVVSUrl url;
    int flags;
  };
  for (const Case& c :
       {Case{KROVVSUrl(), 0}, Case{kUrl, 1}, Case{KROVVSUrl("a:b", "", "(x)"), 0}}) {
    KROOmyStreamId id = Cleared();
    EXPECT_HR(E_INVALIDARG, KROOmyCioUtils::CreateStreamId(c.url, "", c.flags, id));
    EXPECT_EQ(std::string(32, '\0'), Raw(id));
  }
}

}  // namespace
