/*
 * Checks that the monitor is a plain pass-through between the upload client and a KROVVSObserver:
 * each call made on the monitor must reach the observer once, with the same arguments and in the
 * same order, and the observer's result must come back unchanged. The observer is a strict mock,
 * so an extra call fails a test just as a missing one does. The monitor holds only a pointer to
 * the observer, which therefore has to outlive it, and a null pointer ends the process at
 * construction.
 */
#include "KROPLMxVVSSaveAsyncMonitor.h"

#include <cstdint>
#include <memory>

#include "KROTestSupport.h"

namespace {

using testing::_;
using testing::Eq;
using testing::InSequence;
using testing::Ref;
using testing::Return;
using testing::StrictMock;

// StartFile takes its name by value while PushError takes both texts by reference. Two of the
// tests below rest on that difference.
class RecordingObserver : public KROVVSObserver {
 public:
  MOCK_METHOD(HRESULT, Start, (std::uint64_t totalSize, int streamCount), (override));
  MOCK_METHOD(HRESULT, StartFile, (KROUnicodeString fileName, std::uint64_t size), (override));
  MOCK_METHOD(HRESULT, EndFile, (), (override));
  MOCK_METHOD(HRESULT, UpdateStatus, (std::uint32_t status), (override));
  MOCK_METHOD(HRESULT, End, (), (override));
  MOCK_METHOD(HRESULT, PushError, (KROUnicodeString & file, KROUnicodeString& error), (override));
};

TEST(KROPLMxVVSSaveAsyncMonitor, ForwardsACheckinOfThreeStreamsInOrder) {
  StrictMock<RecordingObserver> observer;
  constexpr std::uint64_t kTotal = 5ull << 32;  // beyond 32 bits
  {
    // Expectations set inside this block must be met in the order written, so a call forwarded
    // early or late fails.
    InSequence order;
    EXPECT_CALL(observer, Start(kTotal, 3)).WillOnce(Return(S_OK));
    EXPECT_CALL(observer, StartFile(Eq(KROUnicodeString("a.bin")), 1ull)).WillOnce(Return(S_OK));
    // The largest 32-bit value, which would not survive a narrower type on the way.
    EXPECT_CALL(observer, UpdateStatus(0xFFFFFFFFu)).WillOnce(Return(S_OK));
    EXPECT_CALL(observer, EndFile()).WillOnce(Return(S_OK));
    // The three sizes add up to the total: 1 + (kTotal - 2) + 1. The low 32 bits of kTotal are all
    // zero, so a size cut to 32 bits would be plainly wrong.
    EXPECT_CALL(observer, StartFile(Eq(KROUnicodeString("b.bin")), kTotal - 2))
        .WillOnce(Return(S_OK));
    EXPECT_CALL(observer, EndFile()).WillOnce(Return(S_OK));
    // An empty name is passed on like any other.
    EXPECT_CALL(observer, StartFile(Eq(KROUnicodeString("")), 1ull)).WillOnce(Return(S_OK));
    EXPECT_CALL(observer, EndFile()).WillOnce(Return(S_OK));
    EXPECT_CALL(observer, End()).WillOnce(Return(S_OK));
  }
  // Held by pointer so that the monitor can be destroyed while the observer is still listening.
  auto monitor = std::make_unique<KROPLMxVVSSaveAsyncMonitor>(&observer);
  KROIZUBClientMonitor& client = *monitor;
  EXPECT_HR(S_OK, client.Start(kTotal, 3));
  EXPECT_HR(S_OK, client.StartFile("a.bin", 1));
  EXPECT_HR(S_OK, client.UpdateStatus(0xFFFFFFFFu));
  EXPECT_HR(S_OK, client.EndFile());
  EXPECT_HR(S_OK, client.StartFile("b.bin", kTotal - 2));
  EXPECT_HR(S_OK, client.EndFile());
  EXPECT_HR(S_OK, client.StartFile("", 1));
  EXPECT_HR(S_OK, client.EndFile());
  EXPECT_HR(S_OK, client.End());
  monitor.reset();  // the strict observer sees no call from the destructor
}

TEST(KROPLMxVVSSaveAsyncMonitor, ReturnsEachResultOfTheObserverUnchanged) {
  StrictMock<RecordingObserver> observer;
  // Each method returns a different code, so a result that is fixed, swapped or reduced to success
  // or failure shows up. S_FALSE covers a success other than S_OK.
  EXPECT_CALL(observer, Start(_, _)).WillOnce(Return(S_FALSE));
  EXPECT_CALL(observer, StartFile(_, _)).WillOnce(Return(E_OUTOFMEMORY));
  EXPECT_CALL(observer, EndFile()).WillOnce(Return(E_INVALIDARG));
  EXPECT_CALL(observer, UpdateStatus(_)).WillOnce(Return(E_NOTIMPL));
  EXPECT_CALL(observer, End()).WillOnce(Return(STG_E_INVALIDHANDLE));
  EXPECT_CALL(observer, PushError(_, _)).WillOnce(Return(E_FAIL));
  KROPLMxVVSSaveAsyncMonitor monitor(&observer);
  KROUnicodeString file("f"), error("e");
  EXPECT_HR(S_FALSE, monitor.Start(0, 0));
  EXPECT_HR(E_OUTOFMEMORY, monitor.StartFile("f", 0));
  EXPECT_HR(E_INVALIDARG, monitor.EndFile());
  EXPECT_HR(E_NOTIMPL, monitor.UpdateStatus(0));
  EXPECT_HR(STG_E_INVALIDHANDLE, monitor.End());
  EXPECT_HR(E_FAIL, monitor.PushError(file, error));
}

TEST(KROPLMxVVSSaveAsyncMonitor, ObserverChangesItsOwnCopyOfTheFileName) {
  StrictMock<RecordingObserver> observer;
  EXPECT_CALL(observer, StartFile(Eq(KROUnicodeString("report.pdf")), 42ull))
      .WillOnce([](KROUnicodeString name, std::uint64_t) {
        name += " (changed)";
        return S_OK;
      });
  KROPLMxVVSSaveAsyncMonitor monitor(&observer);
  KROUnicodeString clientName("report.pdf");
  EXPECT_HR(S_OK, monitor.StartFile(clientName, 42));
  EXPECT_EQ("report.pdf", clientName.str());
}

TEST(KROPLMxVVSSaveAsyncMonitor, PushErrorHandsOverTheClientsTexts) {
  StrictMock<RecordingObserver> observer;
  KROUnicodeString file("a.bin"), error("disk full");
  // Ref compares addresses, so copies with equal text would not match.
  EXPECT_CALL(observer, PushError(Ref(file), Ref(error))).WillOnce(Return(S_OK));
  KROPLMxVVSSaveAsyncMonitor monitor(&observer);
  EXPECT_HR(S_OK, monitor.PushError(file, error));
  EXPECT_EQ("a.bin", file.str());
  EXPECT_EQ("disk full", error.str());
}

// EXPECT_DEATH runs the construction in a child process and looks for the text in its error
// output.
TEST(KROPLMxVVSSaveAsyncMonitorDeathTest, NullObserverStopsTheProcess) {
  EXPECT_DEATH(KROPLMxVVSSaveAsyncMonitor monitor(nullptr), "AssertionFailed: ");
}

}  // namespace
