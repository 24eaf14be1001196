// The server's life: TLS with a certificate of the test's own, and a graceful stop with
// a request in flight.
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "KROStoredTestSupport.h"

namespace {

using kro_stored_test::RawClient;
using kro_stored_test::Response;
using kro_stored_test::TestServer;

// The write callback for libcurl: out is the pointer given as CURLOPT_WRITEDATA, here a string.
// The data has no ending NUL, so its length is size times count, and returning any other number
// would make libcurl abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Needs the openssl command on the path, which makes a fresh key and certificate for this run.
TEST(KROStoredServerLife, ServesOverTls12OrLater) {
  TestServer server;
  const std::string cert = (server.root.path() / "server.pem").string();
  const std::string key = (server.root.path() / "server.key").string();
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(command.c_str()));
  ::chmod(key.c_str(), 0600);
  server.settings["tls"] = {{"certificate", cert}, {"key", key}};
  ASSERT_NO_FATAL_FAILURE(server.Start());
  // rfind with position 0 can match only at the start, so 0 means that the URL begins with https.
  // Without this check a server on plain HTTP would be noticed only through confusing curl errors.
  ASSERT_EQ(0u, server.server->Url().rfind("https://", 0));

  struct Case {
    long maxVersion;
    bool served;
  };
  const Case cases[] = {{CURL_SSLVERSION_MAX_DEFAULT, true}, {CURL_SSLVERSION_MAX_TLSv1_1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxVersion);
    CURL* curl = curl_easy_init();
    std::string body;
    const std::string url = server.server->Url() + "/health";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The certificate is self-signed and so serves as its own authority; verification stays on.
    curl_easy_setopt(curl, CURLOPT_CAINFO, cert.c_str());
    // One option holds both bounds: the lowest version in the low bits, the highest in the upper
    // ones. The second case thus offers TLS 1.0 to 1.1 and nothing newer.
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1 | c.maxVersion);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (c.served) {
      EXPECT_EQ(CURLE_OK, result) << curl_easy_strerror(result);
      EXPECT_EQ(200, status);
      EXPECT_EQ(R"({"status":"ok"})", body);
    } else {
      // Any failure will do, since the code depends on which side gives up on the handshake first.
      EXPECT_NE(CURLE_OK, result);
    }
  }
}

// A stop lets an upload in flight finish within the grace time, and cuts one that does
// not: that one stores nothing.
TEST(KROStoredServerLife, StopFinishesRequestsInFlightAndCutsTheRest) {
  struct Case {
    const char* title;
    bool finishes;
  };
  // A new server for each case, because the stop ends the one it is called on.
  for (const Case& c : {Case{"finishes in time", true}, Case{"too late", false}}) {
    SCOPED_TRACE(c.title);
    TestServer server;
    server.settings["limits"]["stopGraceSeconds"] = 0.5;
    ASSERT_NO_FATAL_FAILURE(server.Start());
    const std::string session = server.Session("checkin", {"s_1"});
    RawClient idle(server.port);  // a kept-alive connection with no request
    RawClient client(server.port);
    // Expect: 100-continue makes the moment visible: the interim 100 shows that the server has
    // taken the header and waits for the body. A stop begun after it is sure to meet a request in
    // flight.
    const std::string head =
        "PUT /stores/S1/streams/s_1 HTTP/1.1\r\nHost: x\r\nAuthorization: " + session +
        "\r\nExpect: 100-continue\r\nX-KRO-Size: 6\r\nContent-Length: 6\r\n\r\n";
    ASSERT_TRUE(client.Send(head));
    ASSERT_EQ(100, client.Read().status) << "the request is in flight";
    // Three of the six announced bytes, so the upload can neither complete nor fail on its own
    // yet.
    ASSERT_TRUE(client.Send("abc"));
    // On its own thread, so that the test can send the rest of the body while the stop is under
    // way.
    std::thread stopper([&] { server.server->Stop(); });
    // Waiting for this close also shows that the stop has begun, so "def" below is sent during the
    // grace time and not before it.
    EXPECT_TRUE(idle.Closed()) << "idle connections close at once";
    if (c.finishes) client.Send("def");
    // In the second case nothing more is sent; the connection is cut when the half second is over,
    // and the read gives status 0.
    const Response answer = client.Read();
    stopper.join();
    EXPECT_EQ(c.finishes ? 200 : 0, answer.status) << answer.body;
    EXPECT_EQ(c.finishes, std::filesystem::exists(server.storeDir / "s_1"));
    RawClient late(server.port);
    // Passes if the connection is refused, if the send fails or if no 200 comes back; which of
    // these happens depends on how the system treats the closed port.
    EXPECT_FALSE(late.Connected() && late.Send("GET /health HTTP/1.1\r\n\r\n") &&
                 late.Read().status == 200);
  }
}

// A stat of a list long enough to run on the workers, in flight when the stop begins,
// still answers every name.
TEST(KROStoredServerLife, StopLetsALongStatInFlightAnswerWhole) {
  TestServer server;
  ASSERT_NO_FATAL_FAILURE(server.Start());
  nlohmann::json names = nlohmann::json::array();
  for (int i = 0; i < 2000; ++i) names.push_back("n_" + std::to_string(i));
  const std::string body = nlohmann::json{{"names", names}}.dump();
  RawClient client(server.port);
  ASSERT_TRUE(client.Send(
      "POST /stores/S1/stat HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ws1:" +
      std::string(kro_stored_test::kToken) +
      "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
  // The header is accepted but the body is held back, so the names reach the server only once the
  // stopping thread has been started.
  ASSERT_EQ(100, client.Read().status) << "the request is in flight";
  std::thread stopper([&] { server.server->Stop(); });
  client.Send(body);
  const Response answer = client.Read();
  stopper.join();
  ASSERT_EQ(200, answer.status) << answer.body;
  const nlohmann::json entries = answer.Json()["entries"];
  // Fatal, because the loop below indexes names by the positions in entries.
  ASSERT_EQ(names.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(names[i], entries[i].value("name", "")) << "entry " << i;
    // Nothing was stored under these names, so every entry carries the same error. The check is
    // that none is missing or out of order.
    EXPECT_EQ("0x80030002", entries[i].value("result", "")) << "entry " << i;
  }
}

}  // namespace

namespace {

TEST(KROStoredServerLife, PastItsBoundsTheServerAnswers503) {
  TestServer server;
  server.settings["limits"]["connections"] = 2;
  server.settings["limits"]["sessions"] = 1;
  ASSERT_NO_FATAL_FAILURE(server.Start());
  RawClient first(server.port), second(server.port);
  // An answer on both connections shows that the server has taken them in. A connect alone may
  // succeed in the system's queue before the server counts it, and the third could then slip in
  // under the bound.
  for (RawClient* client : {&first, &second}) {
    ASSERT_TRUE(client->Send(kro_stored_test::Request("GET", "/health", {})));
    ASSERT_EQ(200, client->Read().status);
  }
  RawClient third(server.port);
  const Response refused = third.Read();  // answered before it asks anything
  EXPECT_EQ(503, refused.status);
  EXPECT_EQ("KRO_E_ZUB_RETRYABLE", refused.Json()["error"].value("name", ""));

  // Sent over the first connection, since both places are still taken and a new one would be
  // turned away.
  ASSERT_TRUE(first.Send(kro_stored_test::Request(
      "POST", "/stores/S1/tickets",
      {{"Authorization", std::string("Bearer ws1:") + kro_stored_test::kToken}},
      R"({"operation":"checkin","names":["a_1"]})")));
  const std::string ticket = first.Read().Json().value("ticket", "");
  ASSERT_FALSE(ticket.empty());
  // The same ticket twice: the first use opens the one session allowed, the second meets the bound
  // and gets 503.
  for (int status : {201, 503}) {
    ASSERT_TRUE(first.Send(kro_stored_test::Request("POST", "/stores/S1/sessions", {}, ticket)));
    EXPECT_EQ(status, first.Read().status);
  }
}

TEST(KROStoredServerLife, HeadersPastTheLimitOrMalformedAreRefused) {
  TestServer server;
  server.settings["limits"]["headerBytes"] = 1024;
  ASSERT_NO_FATAL_FAILURE(server.Start());
  struct Case {
    const char* title;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"too large", "GET /health HTTP/1.1\r\nX-Pad: " + std::string(2000, 'p') + "\r\n\r\n", 431},
      {"not HTTP", "HELLO THERE\r\n\r\n", 400},
      {"bad length", "PUT /health HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RawClient client(server.port);
    ASSERT_TRUE(client.Send(c.request));
    EXPECT_EQ(c.status, client.Read().status);
    // After such a header the server cannot tell where a next request would begin, so the
    // connection must not be used further.
    EXPECT_TRUE(client.Closed());
  }
}

}  // namespace

namespace {

// Peers too slow for the settings are cut, and whatever they were sending stores nothing.
TEST(KROStoredServerLife, SlowPeersAreCut) {
  TestServer server;
  server.settings["limits"]["headerTimeoutSeconds"] = 0.2;
  // The trickle below sends one byte every 50 ms, about 20 a second, far under this rate.
  server.settings["limits"]["minBytesPerSecond"] = 100000;
  ASSERT_NO_FATAL_FAILURE(server.Start());
  const std::string session = server.Session("checkin", {"s_1"});
  // Announces 100 bytes while the case sends at most 40, so the upload cannot complete however
  // long the server waits.
  const std::string put =
      "PUT /stores/S1/streams/s_1 HTTP/1.1\r\nHost: x\r\nAuthorization: " + session +
      "\r\nX-KRO-Size: 100\r\nContent-Length: 100\r\n\r\n";
  struct Case {
    const char* title;
    std::string first;  // sent at once
    int trickles;       // then one byte every 50 ms, at most this often
  };
  const Case cases[] = {
      {"silent after connecting", "", 0},
      {"a header that never ends", "GET /health HTTP/1.1\r\n", 0},
      {"a body that trickles", put, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RawClient client(server.port);
    ASSERT_TRUE(c.first.empty() || client.Send(c.first));
    bool cut = false;
    for (int i = 0; i < c.trickles && !cut; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // A send may still succeed just after the peer has closed, so the loop goes on until one
      // fails or the 40 bytes, about two seconds, are used up.
      cut = !client.Send("x");
    }
    // Status 0: the slow peer is dropped without an answer, whether it stalled before, in or after
    // the header.
    EXPECT_EQ(0, client.Read().status);
  }
  EXPECT_TRUE(server.Stored().empty());
}

}  // namespace
