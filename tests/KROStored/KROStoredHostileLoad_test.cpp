// Hostile load: peers that send their header or body a byte at a time, and a thousand
// connections at once. The slow are cut after the configured time, connections past the
// limit are refused, and a normal client is served meanwhile; descriptors and memory come
// back once the flood is gone.
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "KROStoredTestSupport.h"

namespace {

using kro_stored_test::RawClient;
using kro_stored_test::Request;
using kro_stored_test::Response;
using kro_stored_test::TestServer;
using Clock = std::chrono::steady_clock;

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Resident bytes of this process.
std::uint64_t Resident() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

TEST(KROStoredHostileLoad, SlowPeersAreCutWhileOthersAreServed) {
  TestServer server;
  server.settings["limits"]["headerTimeoutSeconds"] = 0.3;
  server.settings["limits"]["minBytesPerSecond"] = 1000;
  ASSERT_NO_FATAL_FAILURE(server.Start());
  const std::string session = server.Session("checkin", {"s_1"});
  struct Case {
    const char* title;
    std::string first;  // sent at once, then one byte every 50 ms
  };
  const Case cases[] = {
      {"a header a byte at a time", "GET /health HTTP/1.1\r\nX-Slow: "},
      {"a body a byte at a time",
       "PUT /stores/S1/streams/s_1 HTTP/1.1\r\nHost: x\r\nAuthorization: " + session +
           "\r\nX-KRO-Size: 1000\r\nContent-Length: 1000\r\n\r\nabc"},
      {"a second request's header a byte at a time",
       Request("GET", "/health", {}) + "GET /health HTTP/1.1\r\nX-Slow: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RawClient slow(server.port, 3000);
    ASSERT_TRUE(slow.Send(c.first));
    bool cut = false;
    for (int i = 0; i < 40 && !cut; ++i) {  // 2 s at most, many windows
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      cut = !slow.Send("x");
      if (i == 2) {
        EXPECT_TRUE(server.Healthy()) << "another client is served meanwhile";
      }
    }
    EXPECT_TRUE(slow.Ends()) << "the slow peer is cut";
    EXPECT_TRUE(server.Stored().empty());
  }
  EXPECT_TRUE(server.Healthy());
}

// Opens count connections that send nothing, keeps a normal client served while they
// stand, then closes them; each is refused with 503 or ended by the server.
void Flood(TestServer& server, RawClient& normal, int count, int& refused) {
  refused = 0;
  std::vector<std::unique_ptr<RawClient>> flood;
  flood.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    flood.push_back(std::make_unique<RawClient>(server.port, 2000));
    if (i % 250 == 249) {
      ASSERT_TRUE(normal.Send(Request("GET", "/health", {})));
      ASSERT_EQ(200, normal.Read().status) << "served amid " << i + 1 << " connections";
    }
  }
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  for (auto& client : flood) {
    ASSERT_LT(Clock::now(), deadline) << "the server holds connections it should end";
    if (!client->Connected()) continue;  // the backlog was full: refused by the kernel
    const Response answer = client->Read();
    EXPECT_TRUE(answer.status == 0 || answer.status == 503) << answer.status;
    refused += answer.status == 503;
    EXPECT_TRUE(answer.status == 503 || client->Ends()) << "an idle connection is ended";
  }
}

TEST(KROStoredHostileLoad, AThousandConnectionsAtOnce) {
  constexpr int kConnections = 1000;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2 * kConnections + 100 && files.rlim_max > files.rlim_cur) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2 * kConnections + 100);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  TestServer server;
  server.settings["limits"]["connections"] = 64;
  server.settings["limits"]["headerTimeoutSeconds"] = 0.3;
  ASSERT_NO_FATAL_FAILURE(server.Start());
  RawClient normal(server.port);
  ASSERT_TRUE(normal.Send(Request("GET", "/health", {})));
  ASSERT_EQ(200, normal.Read().status);
  const std::size_t descriptors = OpenDescriptors();

  int refused = 0;
  ASSERT_NO_FATAL_FAILURE(Flood(server, normal, kConnections, refused));
  EXPECT_GT(refused, 0) << "connections past the limit are refused";
  const std::uint64_t afterOne = Resident();
  for (int round = 0; round < 2; ++round) {
    ASSERT_NO_FATAL_FAILURE(Flood(server, normal, kConnections, refused));
  }
  // The server's side of each connection goes soon after the peer's.
  for (int i = 0; i < 100 && OpenDescriptors() > descriptors; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_LE(OpenDescriptors(), descriptors);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The sanitizers hold freed memory back; their leak check covers them instead.
  EXPECT_LT(Resident(), afterOne + 16 * 1024 * 1024) << "two more floods kept memory";
#else
  (void)afterOne;
#endif
  ASSERT_TRUE(normal.Send(Request("GET", "/health", {})));
  EXPECT_EQ(200, normal.Read().status);
  EXPECT_TRUE(server.Healthy());
}

}  // namespace
