/*
 * Calls small stub classes through references to their bases and compares the returned codes,
 * output pointers and recorded arguments. The plain sink leaves correlated streams to its base,
 * which must refuse them and clear the pointer. The thread-safe sink and the monitor override just
 * the forms taking thread-safe strings, so a call with plain strings has to pass through the
 * base's conversion to reach their records. Their overrides return unlike codes, so a base that
 * replaced a result with its own would be noticed.
 */
#include <string>
#include <utility>
#include <vector>

#include "KROIZUBClientMonitorTS.h"
#include "KROOutputStreamSource.h"
#include "KROTSOutputStreamSource.h"
#include "KROTestSupport.h"

// The client's sink and monitor bases give their derived classes default forms of some
// operations; these tests pin those defaults down through the base-class entry points
// the client calls.

namespace {

// A lock bytes that only needs to be told apart; never used as storage here.
KROILockBytes2* const kMarker = reinterpret_cast<KROILockBytes2*>(0x1000);

class PlainSink final : public KROOutputStreamSource {
 public:
  HRESULT getOutStream(KROILockBytes2*& oStream, const KROUnicodeString&, int) override {
    oStream = nullptr;
    return S_FALSE;
  }
};

TEST(KROOutputStreamSourceDefaults, CorrelatedStreamsAreNotImplemented) {
  PlainSink sink;
  KROOutputStreamSource& base = sink;
  // Starts non-null, so the null found afterwards must have been written by the default.
  KROILockBytes2* stream = kMarker;
  EXPECT_HR(E_NOTIMPL, base.getCorelatedOutStream(stream, "any name"));
  EXPECT_EQ(nullptr, stream);
}

// Records what reaches the thread-safe forms.
class RecordingTSSink final : public KROTSOutputStreamSource {
 public:
  std::vector<std::pair<std::string, int>> outStreams;
  std::vector<std::string> correlated;

  // Sets the pointer even when it fails, so the test sees that code and pointer are both passed
  // on, whatever the result.
  HRESULT getOutStream(KROILockBytes2*& oStream, const KROSysTSUnicodeString& name,
                       int archive) override {
    outStreams.emplace_back(name.ConvertToChar(), archive);
    oStream = kMarker;
    return archive == 0 ? S_OK : E_FAIL;
  }
  HRESULT getCorelatedOutStream(KROILockBytes2*& oStream,
                                const KROSysTSUnicodeString& name) override {
    correlated.emplace_back(name.ConvertToChar());
    oStream = kMarker;
    // A success code other than S_OK shows that the result is not flattened to plain success.
    return S_FALSE;
  }
  KROSysTSVectorOfUnicodeString getZOutStreams() override { return {}; }
  int getStreamCount() override { return 0; }
};

TEST(KROTSOutputStreamSourceDefaults, PlainSlotsForwardToTheThreadSafeForms) {
  RecordingTSSink sink;
  KROOutputStreamSource& base = sink;  // how the single-threaded client sees the sink
  KROILockBytes2* stream = nullptr;
  EXPECT_HR(S_OK, base.getOutStream(stream, "abc/def", 0));
  EXPECT_EQ(kMarker, stream);
  // Cleared before the next call; otherwise the marker could be left over from the previous one.
  stream = nullptr;
  EXPECT_HR(E_FAIL, base.getOutStream(stream, "bundle", 3));
  EXPECT_EQ(kMarker, stream);
  stream = nullptr;
  // The name holds a two-byte UTF-8 character, so the conversion must keep non-ASCII text intact.
  EXPECT_HR(S_FALSE, base.getCorelatedOutStream(stream, "n\xC3\xA9/x"));
  EXPECT_EQ(kMarker, stream);

  const std::vector<std::pair<std::string, int>> expected = {{"abc/def", 0}, {"bundle", 3}};
  EXPECT_EQ(expected, sink.outStreams);
  EXPECT_EQ(std::vector<std::string>{"n\xC3\xA9/x"}, sink.correlated);
}

class RecordingMonitor final : public KROIZUBClientMonitorTS {
 public:
  std::vector<std::string> calls;

  HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
  // The monitor lives on the test's stack, so reference counts are not kept.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Start(std::uint64_t, int) override { return S_OK; }
  HRESULT StartFile(KROSysTSUnicodeString fileName, std::uint64_t size) override {
    calls.push_back(std::string("StartFile ") + fileName.ConvertToChar() + " " +
                    std::to_string(size));
    return S_FALSE;
  }
  HRESULT EndFile() override { return S_OK; }
  HRESULT UpdateStatus(std::uint32_t) override { return S_OK; }
  HRESULT End() override { return S_OK; }
  HRESULT PushError(KROSysTSUnicodeString file, KROSysTSUnicodeString error) override {
    calls.push_back(std::string("PushError ") + file.ConvertToChar() + " | " +
                    error.ConvertToChar());
    return E_FAIL;
  }
  HRESULT SetReturnCode(std::int32_t code) override { return code; }
};

TEST(KROIZUBClientMonitorTSDefaults, StringFormsForwardToTheThreadSafeForms) {
  RecordingMonitor monitor;
  // The overrides hide the base's overloads of the same name; the plain-string forms are found
  // through the base reference.
  KROIZUBClientMonitorTS& base = monitor;
  KROUnicodeString file("dir\\file.bin");
  // The percent sign would be lost or misread if the text were used as a format string on the way.
  KROUnicodeString error("disk full: 100%");
  // Larger than 32 bits can hold: a size cut to 32 bits would be recorded as 705032704.
  const std::uint64_t large = 5'000'000'000ull;
  EXPECT_HR(S_FALSE, base.StartFile(file, large));
  EXPECT_HR(E_FAIL, base.PushError(file, error));
  const std::vector<std::string> expected = {"StartFile dir\\file.bin 5000000000",
                                             "PushError dir\\file.bin | disk full: 100%"};
  EXPECT_EQ(expected, monitor.calls);
  // The caller's strings are left as they were.
  EXPECT_EQ("dir\\file.bin", file.str());
  EXPECT_EQ("disk full: 100%", error.str());
}

}  // namespace
