/*
 * Checks the XML trace records and the KRO_XML_TRACE variable that directs them: unset or empty
 * turns tracing off, "stderr" selects the error stream, and a path selects a file. Each test sets
 * the variable, takes a record from the tracer, streams text into it and ends it, then compares
 * the whole output.
 */
#include "KROOmsXmlTraces.h"

#include <fstream>
#include <sstream>

#include "InfoMessage.h"
#include "KROTestSupport.h"

namespace {

using kro_test::ReadFile;

TEST(InfoMessage, IdentifiersIncrease) {
  const InfoMessage a;
  const InfoMessage b;
  EXPECT_GT(b.Id(), a.Id());
}

TEST(KROOmsXmlTraces, InactiveWithoutTheVariable) {
  kro_test::ScopedEnv env("KRO_XML_TRACE", std::nullopt);
  EXPECT_FALSE(KROOmsXmlTraces::IsActive());
  kro_test::ScopedEnv empty("KRO_XML_TRACE", "");
  EXPECT_FALSE(KROOmsXmlTraces::IsActive());
  testing::internal::CaptureStderr();
  // With tracing off the tracer still returns a record that can be ended, so callers need no check
  // of their own; it just writes nothing.
  KROOmsXmlTraces::GetOmsXmlTracer("VVS", "Error", InfoMessage(), 0, "ImplMx").EndXmlPerfoMessage();
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST(KROOmsXmlTraces, WritesOneEscapedRecordPerMessage) {
  kro_test::TempDir dir;
  const auto path = dir.path() / "xml.log";
  kro_test::ScopedEnv env("KRO_XML_TRACE", path.string());
  ASSERT_TRUE(KROOmsXmlTraces::IsActive());
  const InfoMessage id;
  KROOmsXmlRecord record = KROOmsXmlTraces::GetOmsXmlTracer("VVS", "Error", id, 0, "ImplMx");
  record << "KROZUBClient::Checkin() has failed for <a&b> \"q\" 'x'"
         << KROUnicodeString(" url\nnext") << " " << -5LL << " " << 7;
  record.EndXmlPerfoMessage();
  record << "second";  // the text was reset by the previous end
  record.EndXmlPerfoMessage();
  // Escaping must cover the attributes as well as the text, and a record ended without text is
  // still written, with an empty body.
  KROOmsXmlTraces::GetOmsXmlTracer("A\"<", "Info", id, 3, "M&").EndXmlPerfoMessage();

  const std::string n = std::to_string(id.Id());
  EXPECT_EQ("<record framework=\"VVS\" severity=\"Error\" id=\"" + n +
                "\" code=\"0\" module=\"ImplMx\">KROZUBClient::Checkin() has failed for "
                "&lt;a&amp;b&gt; &quot;q&quot; &apos;x&apos; url&#10;next -5 7</record>\n"
                "<record framework=\"VVS\" severity=\"Error\" id=\"" +
                n +
                "\" code=\"0\" module=\"ImplMx\">second</record>\n"
                "<record framework=\"A&quot;&lt;\" severity=\"Info\" id=\"" +
                n + "\" code=\"3\" module=\"M&amp;\"></record>\n",
            ReadFile(path));
}

TEST(KROOmsXmlTraces, StderrDestination) {
  kro_test::ScopedEnv env("KRO_XML_TRACE", "stderr");
  testing::internal::CaptureStderr();
  (KROOmsXmlTraces::GetOmsXmlTracer("VVS", "Error", InfoMessage(), 0, "ImplMx") << "t")
      .EndXmlPerfoMessage();
  // The message is a temporary whose number is not kept, so the id is matched as a run of digits.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::MatchesRegex("<record framework=\"VVS\" severity=\"Error\" id=\"[0-9]+\" "
                                    "code=\"0\" module=\"ImplMx\">t</record>\n"));
}

TEST(KROOmsXmlRecord, ControlCharactersNeverBreakTheDocument) {
  // The literal is split because \x01b would be read as a single hex escape. The \x01 turns into a
  // space, while tab and carriage return become character references.
  EXPECT_EQ("a b&#9;c&#13;", KROOmsXmlRecord::Escape(std::string("a\x01"
                                                                 "b\tc\r")));
}

}  // namespace
