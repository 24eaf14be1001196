// The framework's stream-identifier flag on: with naming requested, streams are named by
// the 29 characters of their stream identifier.
#include <cstring>
#include <string>

#include "KROOmxArray.h"
#include "KROOmyCioUtils.h"
#include "KROPLMxVVSUtility.h"
#include "KROTSVVSURLOutputStreamSource.h"
#include "KROVVSEnv.h"
#include "SinkSupport.h"

namespace {

using kro_test::TempDir;
using sinks::LB;

// Cuts kNameLength characters out of the identifier's bytes, starting at kNameOffset. The length
// is passed explicitly, so the result does not depend on a terminating zero.
std::string IdentifierName(const KROVVSUrl& url) {
  KROOmyStreamId id;
  EXPECT_HR(S_OK, KROOmyCioUtils::CreateStreamId(url, KROUnicodeString(), 0, id));
  return std::string(reinterpret_cast<const char*>(id.bytes) + KROOmyCioUtils::kNameOffset,
                     KROOmyCioUtils::kNameLength);
}

class StreamIdentifierNaming : public testing::Test {
 protected:
  void SetUp() override {
    sinks::ExpectEnv("KRO_VVS_STREAM_IDENTIFIER", "1");
    // Checks that the framework's own settings have taken up the variable, not merely that the
    // process has it.
    ASSERT_TRUE(KROVVSEnv::env().streamIdentifierNaming);
    for (int i = 1; i <= 2; ++i) {
      vault.Append(sinks::VaultUrl(i));
      dest.Append(KROVVSUrl::FromFilePath(
          KROUnicodeString((dir.path() / ("out" + std::to_string(i))).string())));
    }
  }
  // Only the result code matters here. The temporary made by Adopt takes over the reference and
  // drops it at the end of the statement, so no stream stays open between lookups.
  HRESULT Ask(KROTSVVSURLOutputStreamSource& source, const std::string& name) {
    KROILockBytes2* raw = nullptr;
    const HRESULT hr = source.getOutStream(raw, KROSysTSUnicodeString(name.c_str()), 0);
    LB::Adopt(raw);
    return hr;
  }
  // Must stay above tmp, whose initializer reads the folder's name.
  TempDir dir;
  KROUnicodeString tmp{dir.str()};
  KROOmxArray<KROVVSUrl> vault;
  KROOmxArray<KROVVSUrl> dest;
};

// A name followed by "/entry" finds its stream as well. The number "1" is refused, since
// identifiers take the place of numbers while the flag is on.
TEST_F(StreamIdentifierNaming, NamesAreTheIdentifiersBetweenTheirMarks) {
  KROTSVVSURLOutputStreamSource source(dest, vault, tmp, false, true);
  ASSERT_HR(S_OK, source.InitResult());
  for (int i = 1; i <= 2; ++i) {
    const std::string name = IdentifierName(vault[i]);
    ASSERT_EQ(29u, name.size());
    EXPECT_HR(S_OK, Ask(source, name));
    EXPECT_HR(S_OK, Ask(source, name + "/entry"));
  }
  EXPECT_NE(IdentifierName(vault[1]), IdentifierName(vault[2]));
  EXPECT_HR(E_FAIL, Ask(source, "1"));
}

// The flag alone is not enough: with the last constructor argument false, the marshalled URL is
// the name and the identifier is unknown.
TEST_F(StreamIdentifierNaming, WithoutNamingRequestedNamesStayMarshalled) {
  KROTSVVSURLOutputStreamSource source(dest, vault, tmp, false, false);
  KROUnicodeString name;
  ASSERT_HR(S_OK, GetMarshalledZUBUrl(vault[1], name));
  EXPECT_HR(S_OK, Ask(source, name.str()));
  EXPECT_HR(E_FAIL, Ask(source, IdentifierName(vault[1])));
}

// An identifier that cannot be made (an empty vault URL) fails the construction.
TEST_F(StreamIdentifierNaming, AnIdentifierThatCannotBeMadeFailsTheConstruction) {
  vault[2] = KROVVSUrl();
  // Capturing starts before the source is built because the message is printed during
  // construction; InitResult only hands back the stored code.
  kro_test::StdoutCapture out;
  KROTSVVSURLOutputStreamSource source(dest, vault, tmp, false, true);
  EXPECT_HR(E_INVALIDARG, source.InitResult());
  EXPECT_EQ("KROTSVVSURLOutputStreamSource::_Init failed in KROTSVVSURLOutputStreamSource::_Init\n",
            out.Take());
}

}  // namespace
