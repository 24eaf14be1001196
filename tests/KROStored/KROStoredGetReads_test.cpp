// A GET reads its store on the workers, never on the io thread: a store whose open
// waits (an object store's round trip) holds no other connection of that thread, and
// a store that fails while opening or reading is answered as before: with a status and
// the store's words while the head is not out, by a body cut short once it is.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "KROFaultStore.h"
#include "KROStoredTestSupport.h"
#include "KROZUBStoreBackendRegistry.h"
#include "KROZUBStoreBackendWrapper.h"

namespace {

using kro_stored_test::RawClient;
using kro_stored_test::Request;
using kro_stored_test::Response;
using kro_stored_test::TestServer;

std::string Bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return bytes;
}

// The "gated" store: the local store at a folder ("gated:///folder") whose opening of a
// stream waits until the test opens the gate (at most 10 s, so a fault cannot hang the
// test), and tells when an open is waiting.
class Gate {
 public:
  static Gate& Instance() {
    static Gate gate;
    return gate;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(_mutex);
    _open = false;
    _waiting = 0;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _open = true;
    }
    _changed.notify_all();
  }
  // Whether an open waits at the gate within 5 s.
  bool AwaitWaiting() {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::seconds(5), [&] { return _waiting > 0; });
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(_mutex);
    ++_waiting;
    _changed.notify_all();
    _changed.wait_for(lock, std::chrono::seconds(10), [&] { return _open; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  bool _open = true;
  int _waiting = 0;
};

class GatedBackend final : public KROZUBStoreBackendWrapper {
 public:
  using KROZUBStoreBackendWrapper::KROZUBStoreBackendWrapper;
  HRESULT Get(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamReader>& reader) override {
    Gate::Instance().Pass();
    return KROZUBStoreBackendWrapper::Get(name, reader);
  }
};

void RegisterGated() {
  static const HRESULT registered = KROZUBStoreBackendRegistry::Register(
      "gated", [](const KROUnicodeString& url, std::unique_ptr<KROZUBStoreBackend>& backend) {
        std::unique_ptr<KROZUBStoreBackend> target;
        const std::string file = "file" + url.str().substr(5);
        const HRESULT hr = KROZUBStoreBackendRegistry::Open(KROUnicodeString(file), target);
        if (SUCCEEDED(hr)) backend = std::make_unique<GatedBackend>(std::move(target));
        return hr;
      });
  ASSERT_HR(S_OK, registered);
}

// Opens the gate when the test ends, whichever way.
struct Opening {
  ~Opening() { Gate::Instance().Open(); }
};

TEST(KROStoredGetReads, AStoreThatWaitsToOpenHoldsNoOtherConnectionOfItsThread) {
  ASSERT_NO_FATAL_FAILURE(RegisterGated());
  TestServer server;
  server.settings["stores"][0]["backend"] = "gated://" + server.storeDir.string();
  server.settings["threads"] = 1;  // every connection on the one io thread
  ASSERT_NO_FATAL_FAILURE(server.Start());
  const std::string bytes = Bytes(700000, 3);  // three chunks: two filled ahead
  ASSERT_EQ(200, server.Put(server.Session("checkin", {"g_1"}), "g_1", bytes).status);
  const std::string session = server.Session("checkout", {"g_1"});

  const Opening opening;
  Gate::Instance().Close();
  RawClient waiting(server.port);
  ASSERT_TRUE(waiting.Send(Request("GET", "/stores/S1/streams/g_1", {{"Authorization", session}})));
  ASSERT_TRUE(Gate::Instance().AwaitWaiting());
  // Answered while the GET's open waits: the io thread is free. Its wait is short, so
  // that a held thread fails the test instead of waiting for the gate's own limit.
  RawClient other(server.port, 2000);
  ASSERT_TRUE(other.Send(Request("GET", "/health", {})));
  EXPECT_EQ(200, other.Read().status);
  Gate::Instance().Open();
  const Response got = waiting.Read();
  EXPECT_EQ(200, got.status);
  EXPECT_TRUE(got.body == bytes) << got.body.size() << " bytes of " << bytes.size();
}

TEST(KROStoredGetReads, AClientGoneWhileTheStoreOpensLeavesTheServerServing) {
  ASSERT_NO_FATAL_FAILURE(RegisterGated());
  TestServer server;
  server.settings["stores"][0]["backend"] = "gated://" + server.storeDir.string();
  server.settings["threads"] = 1;
  ASSERT_NO_FATAL_FAILURE(server.Start());
  const std::string bytes = Bytes(600000, 4);
  ASSERT_EQ(200, server.Put(server.Session("checkin", {"g_2"}), "g_2", bytes).status);
  const std::string session = server.Session("checkout", {"g_2"});
  {
    const Opening opening;
    Gate::Instance().Close();
    RawClient gone(server.port);
    ASSERT_TRUE(gone.Send(Request("GET", "/stores/S1/streams/g_2", {{"Authorization", session}})));
    ASSERT_TRUE(Gate::Instance().AwaitWaiting());
  }  // the client goes, then the open goes on
  const Response again = server.Ask("GET", "/stores/S1/streams/g_2", {{"Authorization", session}});
  EXPECT_EQ(200, again.status);
  EXPECT_TRUE(again.body == bytes);
}

// A GET of a stream of 600,000 bytes (three chunks) of a store that fails as the fault
// store's query says.
struct FailingCase {
  const char* label;
  const char* fault;
  int status;        // 0: the head went out and the body was cut short
  const char* code;  // the error's code when answered with a status
};

void PrintTo(const FailingCase& c, std::ostream* os) { *os << c.label; }

class KROStoredFailingReads : public testing::TestWithParam<FailingCase> {};

TEST_P(KROStoredFailingReads, AreAnsweredWithTheStoresWordsOrCutShort) {
  const FailingCase& c = GetParam();
  kro_test::FaultStore::Register();
  TestServer server;
  const std::string url = kro_test::FaultStore::Url(server.storeDir.string(), c.fault);
  server.settings["stores"][0]["backend"] = url;
  ASSERT_NO_FATAL_FAILURE(server.Start());
  const std::string bytes = Bytes(600000, 5);
  ASSERT_EQ(200, server.Put(server.Session("checkin", {"f_1"}), "f_1", bytes).status);
  const Response got = server.Ask("GET", "/stores/S1/streams/f_1",
                                  {{"Authorization", server.Session("checkout", {"f_1"})}});
  EXPECT_EQ(c.status, got.status) << got.body;
  EXPECT_EQ(1, kro_test::FaultStore::Tripped(url));
  if (c.status != 0) {
    EXPECT_EQ(c.code, got.Json()["error"].value("code", "")) << got.body;
    EXPECT_THAT(got.Json()["error"].value("text", ""), testing::HasSubstr("f_1")) << got.body;
  }
  EXPECT_TRUE(server.Healthy());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, KROStoredFailingReads,
    testing::Values(FailingCase{"OpenFails", "fail=get", 500, "0x8003001E"},
                    FailingCase{"FirstReadFails", "fail=read&after=0", 500, "0x8003001E"},
                    FailingCase{"ReadAheadFails", "fail=read&after=300000", 0, ""}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
