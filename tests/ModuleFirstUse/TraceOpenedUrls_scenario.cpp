// Bit 3 of the provider's tracing flags, set when the process first reads them.
#include "FirstUseSupport.h"
#include "KROVVSURLInputStreamSource.h"

namespace {

TEST(TraceOpenedUrlsFlag, EveryOpenedSourceIsTraced) {
  // 9 is 8 + 1, so bit 3 is on. It has to be set before anything in the process reads the flags.
  kro_test::ScopedEnv flags("KRO_PLMX_TRACE_FLAGS", std::string("9"));
  first_use::LocalFiles files(2);
  KROVVSURLInputStreamSource source(files.Urls(), files.Targets(), {});
  first_use::TraceCapture trace;
  std::string expected;
  // The index runs from 1 because the array's first element is Urls()[1], and each opened stream
  // adds one block of trace text.
  for (int k = 1; k <= 2; ++k) {
    KROILockBytes2* stream = nullptr;
    ASSERT_HR(S_OK, source.getNextStream(stream));
    stream->Release();
    expected += "KROVVSURLInputStreamSource::getNextStream {\nOpenConnection for : " +
                files.Urls()[k].ToUnicodeString().str() + " \ngetNextStream } \n";
  }
  EXPECT_EQ(expected, trace.Text());
}

}  // namespace
