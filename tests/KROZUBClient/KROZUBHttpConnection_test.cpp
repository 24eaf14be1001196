// The network connection against a scripted peer: how answers and transport failures
// become codes and texts, what is repeated and how often, how a cut GET resumes, what a
// PUT sends, and that a writer dropped early never completes its body.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "KROScriptedHttpPeer.h"
#include "KROThreadError.h"
#include "KROZUBHttpPool.h"
#include "KROZUBHttpRetry.h"
#include "KROZUBStoreConnections.h"
#include "KROZUBStoreTestSupport.h"

namespace {

using kro_store_test::Bytes;
using kro_store_test::Md5Of;
using kro_test::ScriptedHttpPeer;
using testing::HasSubstr;
using testing::Not;
using Reply = ScriptedHttpPeer::Reply;
using Seen = ScriptedHttpPeer::Seen;

// Failure texts are searched for "host-token" to show that the credential does not leak, so a
// changed value must keep that part.
constexpr const char* kCredential = "ws1:host-token-0c0ffee";
constexpr const char* kSession =
    "S.5e55105e55105e55105e55105e55105e55105e55105e55105e55105e55105e55";

// Answers the session requests itself; every other request goes to script.
ScriptedHttpPeer::Script WithSessions(std::function<Reply(const Seen&)> script) {
  // The script is copied into the returned function, but what it captured by reference must
  // outlive the peer.
  return [script](const Seen& seen, std::size_t) -> Reply {
    if (seen.target == "/stores/Main/sessions") {
      // The far-off expiry keeps the client from renewing the session by the clock during a test.
      return {201, {}, std::string(R"({"session":")") + kSession + R"(","expires":9999999999})"};
    }
    // The trailing slash tells a request about one session, such as ending it, from the one that
    // makes a session.
    if (seen.target.starts_with("/stores/Main/sessions/")) return {204, {}, ""};
    return script(seen);
  };
}

// Called with the sessions path, it drops both the making and the ending of sessions and leaves
// the requests a test is about, in order.
std::vector<Seen> Without(const std::vector<Seen>& all, const std::string& prefix) {
  std::vector<Seen> kept;
  for (const Seen& seen : all) {
    if (!seen.target.starts_with(prefix)) kept.push_back(seen);
  }
  return kept;
}

// The peer records a request when its connection has done with it; wait for it (bounded).
std::vector<Seen> AwaitRequests(const ScriptedHttpPeer& peer, std::size_t count) {
  // Polls 500 times at 2 ms, so about a second at least, and then returns whatever is there. The
  // caller must check the count itself.
  for (int i = 0; i < 500 && Without(peer.Requests(), "/stores/Main/sessions").size() < count;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return Without(peer.Requests(), "/stores/Main/sessions");
}

class HttpConnection : public testing::Test {
 public:
  kro_store_test::IsolatedStores isolated;
  // Must equal the "retries" value that Configure writes; the expected number of tries is derived
  // from it.
  static constexpr unsigned kRetries = 2;

  // Writes the store list for one origin. The network text goes inside the network object after
  // its last value, so it must begin with a comma. Without the host credential, Stat has to work
  // under a session. The waits are kept to 1 or 2 ms, and a silent peer is given up after a
  // low-speed time of one second.
  void Configure(const std::string& origin, const std::string& network = "",
                 bool hostCredential = true) {
    isolated.WriteStores(R"({"stores": [{"name": "Main", "actionUrl": ")" + origin +
                         R"(/stores/Main"}], )" +
                         (hostCredential ? R"("credential": ")" + std::string(kCredential) + "\", "
                                         : std::string()) +
                         R"("network": {"retries": 2, "retryBaseMilliseconds": 1,
                         "retryMaxMilliseconds": 2, "lowSpeedSeconds": 1)" +
                         network + "}}");
  }
  std::unique_ptr<KROZUBStoreConnection> Open(const std::string& origin,
                                              const std::string& ticket = "a.ticket") {
    std::unique_ptr<KROZUBStoreConnection> connection;
    // The URL is put together as in Configure, which must have run for the same origin first, so
    // that the connection finds its settings.
    EXPECT_HR(S_OK, KROZUBStoreConnections::Open(
                        {KROUnicodeString(origin + "/stores/Main"), KROUnicodeString(ticket), {}},
                        connection))
        << KROThreadError::Text().str();
    return connection;
  }
};

// One scripted answer to Stat with the code, the number of requests and the words it must lead to.
struct FailureCase {
  const char* label;
  Reply reply;
  HRESULT expected;
  std::size_t tries;  // Stat is safe to repeat
  const char* words;
};

TEST_F(HttpConnection, AnswersAndTransportFailuresBecomeCodesAndTexts) {
  // A code in the JSON body wins over the HTTP status: a 404 carrying 0x80040204 means a missing
  // store, while a 404 without readable JSON falls back to file not found. Only the 503 and the
  // closed connection are repeated, for 1 + 2 = 3 requests.
  const std::vector<FailureCase> cases = {
      {"Unauthorised", {401, {}, ""}, KRO_E_ZUB_AUTHENTICATION, 1, "HTTP 401"},
      {"ForbiddenWithCode", ScriptedHttpPeer::Error(403, "0x80070005", "store refuses the session"),
       E_ACCESSDENIED, 1, "HTTP 403: store refuses the session"},
      {"StoreMissingCodeWins", ScriptedHttpPeer::Error(404, "0x80040204", "no folder"),
       KRO_E_ZUB_STORE_MISSING, 1, "no folder"},
      {"NotFoundByStatus", {404, {}, "not json"}, STG_E_FILENOTFOUND, 1, "HTTP 404"},
      {"TooLarge", {413, {}, ""}, STG_E_MEDIUMFULL, 1, "HTTP 413"},
      {"StoreFailedIsNotRepeated", ScriptedHttpPeer::Error(500, "0x80004005", "disk broke"), E_FAIL,
       1, "disk broke"},
      {"BusyIsRepeatedThenRetryable", {503, {}, ""}, KRO_E_ZUB_RETRYABLE, 1 + kRetries, "HTTP 503"},
      {"ClosedWithoutAnswer",
       {200, {}, "", std::string::npos, true},
       KRO_E_ZUB_RETRYABLE,
       1 + kRetries,
       "curl error"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new peer per case starts the request count at zero; its origin is known only once it
    // exists, so Configure comes after it.
    ScriptedHttpPeer peer(WithSessions([&](const Seen&) { return c.reply; }));
    Configure(peer.Origin());
    auto connection = Open(peer.Origin());
    std::vector<KROZUBStatEntry> entries;
    EXPECT_HR(c.expected, connection->Stat({KROUnicodeString("a_1")}, entries));
    EXPECT_TRUE(entries.empty());
    const std::string text = KROThreadError::Text().str();
    EXPECT_THAT(text, HasSubstr(peer.Origin() + "/stores/Main/stat"));
    EXPECT_THAT(text, HasSubstr(c.words));
    EXPECT_THAT(text, Not(HasSubstr("host-token")));
    // Waits for the expected number of requests, since the peer may record the last one after the
    // client has already returned.
    EXPECT_EQ(c.tries, AwaitRequests(peer, c.tries).size());
  }
}

TEST_F(HttpConnection, NoServerIsRefusedAndAStallTimesOut) {
  std::string origin;
  {
    // The peer is destroyed at the end of this block, which leaves an address where nothing
    // listens any more.
    ScriptedHttpPeer gone([](const Seen&, std::size_t) { return Reply{}; });
    origin = gone.Origin();
  }
  Configure(origin);
  std::vector<KROZUBStatEntry> entries;
  EXPECT_HR(KRO_E_ZUB_REFUSED, Open(origin)->Stat({KROUnicodeString("a_1")}, entries));
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr(origin + "/stores/Main"));

  // A PUT is not repeated after a timeout: the server may have taken it.
  ScriptedHttpPeer stalled(WithSessions([](const Seen&) {
    Reply stall;
    stall.stall = true;
    return stall;
  }));
  Configure(stalled.Origin());
  auto connection = Open(stalled.Origin());
  std::unique_ptr<KROZUBStreamWriter> writer;
  ASSERT_HR(S_OK, connection->BeginPut({KROUnicodeString("a_1"), 3, std::nullopt, {}}, writer));
  ASSERT_HR(S_OK, writer->Write("abc", 3));
  // The three bytes are taken by Write without complaint; the silence of the peer shows up here,
  // when the answer is awaited.
  EXPECT_HR(KRO_E_ZUB_TIMEOUT, writer->Commit({3, KROMD5::DEFAULT_KROMD5}));
  EXPECT_EQ(1u, AwaitRequests(stalled, 1).size());
}

TEST_F(HttpConnection, BackoffDoublesUpToItsBound) {
  KROZUBHttpOptions options;
  options.retryBaseMilliseconds = 200;
  options.retryMaxMilliseconds = 5000;
  const std::uint64_t expected[] = {200, 400, 800, 1600, 3200, 5000, 5000};
  // Retries count from one and the wait is 200 times two to the power of retry - 1. The fifth
  // gives 200 * 16 = 3200; the sixth would give 6400 and is held at 5000.
  for (unsigned retry = 1; retry <= 7; ++retry) {
    EXPECT_EQ(expected[retry - 1], KROZUBHttpRetry::BackoffMilliseconds(options, retry)) << retry;
  }
}

struct ResumeCase {
  const char* label;
  bool changed;  // the stream was stored again before the resumed GET
};

// The peer announces 100,000 bytes and breaks off after 30,000. The reader must ask for the rest
// by itself, tied to the ETag of the first answer, so that bytes of two versions are not joined
// into one stream.
TEST_F(HttpConnection, ACutGetResumesPinnedToItsFirstVersion) {
  const std::string bytes = Bytes(100000, 3);
  const std::string etag = "\"" + Md5Of(bytes).ToHex() + "-100000\"";
  const std::vector<std::string> record = {"ETag: " + etag, "X-KRO-Size: 100000",
                                           "X-KRO-MD5: " + Md5Of(bytes).ToHex()};
  for (const ResumeCase& c : {ResumeCase{"Resumed", false}, ResumeCase{"Changed", true}}) {
    SCOPED_TRACE(c.label);
    ScriptedHttpPeer peer(WithSessions([&](const Seen& seen) {
      const std::string range = seen.Header("range");
      // A request without a Range is the first one: the headers promise the full size, and the
      // body is cut at 30,000 bytes.
      if (range.empty()) return Reply{200, record, bytes, 30000};
      // The 412 says that the If-Match condition failed, because the stream now has another ETag.
      if (c.changed) return ScriptedHttpPeer::Error(412, "0x80040208", "changed");
      std::vector<std::string> headers = record;
      headers.push_back("Content-Range: bytes 30000-99999/100000");
      return Reply{206, headers, bytes.substr(30000)};
    }));
    Configure(peer.Origin());
    auto connection = Open(peer.Origin());
    std::unique_ptr<KROZUBStreamReader> reader;
    ASSERT_HR(S_OK, connection->Get(KROUnicodeString("doc_1"), nullptr, reader));
    // The size comes from the headers, so it is known before the body has been read.
    EXPECT_EQ(100000u, reader->Info().size);
    std::string got;
    char buffer[8192];
    HRESULT hr = S_OK;
    // The bound keeps a reader that makes no progress from hanging the test; full buffers would
    // need just 13 reads.
    for (int i = 0; i < 1000; ++i) {
      std::size_t read = 0;
      // Success with zero bytes read marks the end of the stream; hr keeps the last code for the
      // checks below.
      if (hr = reader->Read(buffer, sizeof buffer, &read); FAILED(hr) || read == 0) break;
      got.append(buffer, read);
    }
    const std::vector<Seen> requests = AwaitRequests(peer, 2);
    ASSERT_EQ(2u, requests.size());
    // The range starts at the first missing byte and ends at the last one, counted from zero:
    // 30000 to 99999 is 70,000 bytes.
    EXPECT_EQ("bytes=30000-99999", requests[1].Header("range"));
    EXPECT_EQ(etag, requests[1].Header("if-match"));
    EXPECT_EQ("Bearer " + std::string(kSession), requests[1].Header("authorization"));
    if (c.changed) {
      // A new Get could succeed with the new version, so the failure is retryable, but this reader
      // cannot go on.
      EXPECT_HR(KRO_E_ZUB_RETRYABLE, hr);
      EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("doc_1 changed"));
    } else {
      EXPECT_HR(S_OK, hr);
      // Compared as a bool, so that a mismatch does not print 100,000 bytes.
      EXPECT_TRUE(got == bytes);
    }
  }
}

// Describes one upload and how it must look on the wire: chunked or with a length, with the
// checksum in a header or a trailer, and with or without Expect.
struct PutCase {
  const char* label;
  std::size_t size;
  bool md5First;  // known at BeginPut
  KROZUBTransferEncoding encoding;
  bool chunked, trailer, expect;
};

TEST_F(HttpConnection, PutsSendTheirSizeAndChecksumAsTheProtocolSays) {
  // What is known when the request starts decides its form. A small stream can wait for Commit, so
  // its checksum still fits in a header. A large one without a checksum leaves earlier and must
  // carry it in a trailer, which needs chunked encoding. Deflated bytes go chunked as well. From 1
  // << 20 = 1,048,576 bytes on, the client asks first with Expect.
  const std::vector<PutCase> cases = {
      {"SmallWholeAtCommit", 1000, false, KROZUBTransferEncoding::Identity, false, false, false},
      {"LargeKnownChecksum", 300000, true, KROZUBTransferEncoding::Identity, false, false, false},
      {"LargeChecksumAtTheEnd", 300000, false, KROZUBTransferEncoding::Identity, true, true, false},
      {"AgainAfterATrailer", 200000, false, KROZUBTransferEncoding::Identity, true, true, false},
      {"FromOneMebibyteOnExpect", 1u << 20, true, KROZUBTransferEncoding::Identity, false, false,
       true},
      {"DeflatedGoesChunked", 5000, false, KROZUBTransferEncoding::Deflate, true, false, false},
  };
  // One peer for all: each upload reuses the kept-alive handle the one before left.
  std::string answer;
  ScriptedHttpPeer peer(WithSessions([&](const Seen&) { return Reply{200, {}, answer}; }));
  Configure(peer.Origin());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const PutCase& c = cases[i];
    SCOPED_TRACE(c.label);
    const std::string bytes = Bytes(c.size, 4);
    // The script reads this string by reference when the request arrives, so it must be set before
    // the upload starts.
    answer =
        R"({"size":)" + std::to_string(c.size) + R"(,"md5":")" + Md5Of(bytes).ToHex() + R"("})";
    auto connection = Open(peer.Origin());
    std::unique_ptr<KROZUBStreamWriter> writer;
    ASSERT_HR(S_OK,
              connection->BeginPut(
                  {KROUnicodeString("doc_1"), c.size,
                   c.md5First ? std::optional<KROMD5>(Md5Of(bytes)) : std::nullopt, c.encoding},
                  writer));
    // Deflated bytes are not checked by the client: the peer only records them.
    for (std::size_t at = 0; at < bytes.size(); at += 50000) {
      // Written in pieces, so a stream spans several calls: 300,000 bytes take six writes.
      ASSERT_HR(S_OK, writer->Write(bytes.data() + at, std::min<std::size_t>(50000, c.size - at)));
    }
    KROZUBStreamInfo stored;
    // The checksum is given here in each case, and for those without md5First this is the first
    // time the writer learns it.
    ASSERT_HR(S_OK, writer->Commit({c.size, Md5Of(bytes)}, stored)) << KROThreadError::Text().str();
    EXPECT_TRUE(stored.md5 == Md5Of(bytes));
    const std::vector<Seen> requests = AwaitRequests(peer, i + 1);
    ASSERT_EQ(i + 1, requests.size());
    // The peer keeps the requests of earlier cases, so the upload of case i is at index i.
    const Seen& put = requests[i];
    EXPECT_EQ("PUT", put.method);
    EXPECT_EQ("/stores/Main/streams/doc_1", put.target);
    EXPECT_TRUE(put.whole);
    EXPECT_TRUE(put.body == bytes);
    EXPECT_EQ(std::to_string(c.size), put.Header("x-kro-size"));
    EXPECT_EQ(c.chunked, put.Header("transfer-encoding") == "chunked");
    // Chunked encoding and Content-Length exclude each other in HTTP, so a chunked request must
    // not show a length.
    EXPECT_EQ(c.chunked ? "" : std::to_string(c.size), put.Header("content-length"));
    const std::string md5 =
        c.trailer ? put.trailers.count("x-kro-md5") ? put.trailers.at("x-kro-md5") : ""
                  : put.Header("x-kro-md5");
    EXPECT_EQ(c.encoding == KROZUBTransferEncoding::Deflate ? "deflate" : "",
              put.Header("content-encoding"));
    EXPECT_EQ(Md5Of(bytes).ToHex(), md5);
    // The trailer field has to be announced in the request's headers before the body.
    EXPECT_EQ(c.trailer ? "X-KRO-MD5" : "", put.Header("trailer"));
    EXPECT_EQ(c.expect ? "100-continue" : "", put.Header("expect"));
  }
}

TEST_F(HttpConnection, AWriterDroppedBeforeCommitNeverCompletesItsBody) {
  ScriptedHttpPeer peer(WithSessions([](const Seen&) { return Reply{200, {}, "{}"}; }));
  Configure(peer.Origin());
  auto connection = Open(peer.Origin());
  const std::string bytes = Bytes(200000, 5);
  // Both amounts are short of the announced 200,000 bytes: 100 can still be held back by the
  // writer, while 150,000 have set the request going.
  for (const std::size_t written : {std::size_t{100}, std::size_t{150000}}) {
    SCOPED_TRACE(written);
    std::unique_ptr<KROZUBStreamWriter> writer;
    ASSERT_HR(S_OK, connection->BeginPut(
                        {KROUnicodeString("doc_1"), bytes.size(), Md5Of(bytes), {}}, writer));
    ASSERT_HR(S_OK, writer->Write(bytes.data(), written));
    // Destroys the writer without Commit, which must abandon the upload and not finish it.
    writer.reset();
  }
  // The small stream never left; the large one's request was cut.
  const std::vector<Seen> requests = AwaitRequests(peer, 1);
  ASSERT_EQ(1u, requests.size());
  // The peer must be able to tell that the body is incomplete, or it could store a truncated
  // stream.
  EXPECT_FALSE(requests[0].whole);
  EXPECT_LT(requests[0].body.size(), bytes.size());
}

// Checks when a batch talks to the server: not at BeginBatch, but with its first stream.
// Afterwards Commit ends it with one request, and dropping it without Commit sends a DELETE.
TEST_F(HttpConnection, ABatchIsMadeWithItsFirstStreamAndCommittedOrDiscardedWhole) {
  const std::string bytes = Bytes(500, 6);
  const std::string batchId = "B.0123456789abcdef0123456789abcdef";
  ScriptedHttpPeer peer(WithSessions([&](const Seen& seen) {
    if (seen.target == "/stores/Main/batches")
      return Reply{201, {}, R"({"batch":")" + batchId + R"("})"};
    if (seen.target.ends_with("/commit")) {
      // The status is 200 although one stream failed; the outcome is given per stream in the
      // results.
      return Reply{200,
                   {},
                   R"({"results":[{"name":"a_1","result":"0x00000000","size":500,"md5":")" +
                       Md5Of(bytes).ToHex() +
                       R"("},{"name":"b_2","result":"0x80030070","text":"disk full at b_2"}]})"};
    }
    if (seen.method == "DELETE") return Reply{204, {}, ""};
    return Reply{200, {}, R"({"size":500,"md5":")" + Md5Of(bytes).ToHex() + R"("})"};
  }));
  Configure(peer.Origin());
  auto connection = Open(peer.Origin());

  std::unique_ptr<KROZUBConnectionBatch> empty;
  // The peer has seen no batch request after this, so committing an empty batch succeeds without
  // the network and gives no results.
  ASSERT_HR(S_OK, connection->BeginBatch(empty));
  std::vector<KROZUBBatchResult> results;
  EXPECT_HR(S_OK, empty->Commit(results));
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(Without(peer.Requests(), "/stores/Main/sessions").empty()) << "nothing to send";

  // In the second round the batch goes out of scope uncommitted at the end of the loop body, which
  // sends the DELETE expected below.
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "Committed" : "Dropped");
    std::unique_ptr<KROZUBConnectionBatch> batch;
    ASSERT_HR(S_OK, connection->BeginBatch(batch));
    for (const char* name : {"a_1", "b_2"}) {
      std::unique_ptr<KROZUBStreamWriter> writer;
      ASSERT_HR(S_OK,
                batch->BeginPut({KROUnicodeString(name), bytes.size(), std::nullopt, {}}, writer));
      ASSERT_HR(S_OK, writer->Write(bytes.data(), bytes.size()));
      ASSERT_HR(S_OK, writer->Commit({bytes.size(), Md5Of(bytes)}));
    }
    if (commit) {
      // One failed stream makes the whole call return that stream's code, yet the results still
      // tell which streams succeeded.
      EXPECT_HR(STG_E_MEDIUMFULL, batch->Commit(results));
      EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("stream b_2: disk full at b_2"));
      ASSERT_EQ(2u, results.size());
      EXPECT_HR(S_OK, results[0].result);
      EXPECT_TRUE(results[0].info.md5 == Md5Of(bytes));
      EXPECT_HR(STG_E_MEDIUMFULL, results[1].result);
    }
  }
  std::vector<std::string> asked;
  for (const Seen& seen : Without(peer.Requests(), "/stores/Main/sessions")) {
    // Cutting 12 characters removes "/stores/Main". The batch header comes last, so a put reads
    // "PUT /streams/a_1 " and the batch id, while requests without that header end in a blank.
    asked.push_back(seen.method + " " + seen.target.substr(12) + " " + seen.Header("x-kro-batch"));
  }
  const std::string put = "PUT /streams/";
  EXPECT_EQ((std::vector<std::string>{
                "POST /batches ", put + "a_1 " + batchId, put + "b_2 " + batchId,
                "POST /batches/" + batchId + "/commit ", "POST /batches ", put + "a_1 " + batchId,
                put + "b_2 " + batchId, "DELETE /batches/" + batchId + " "}),
            asked);
}

TEST_F(HttpConnection, ThreadsSharingAConnectionShareOneSession) {
  const std::string bytes = Bytes(3000, 7);
  ScriptedHttpPeer peer(WithSessions([&](const Seen&) {
    return Reply{
        200, {"ETag: \"e\"", "X-KRO-Size: 3000", "X-KRO-MD5: " + Md5Of(bytes).ToHex()}, bytes};
  }));
  // Two handles for four threads: some have to wait for a handle, and the waiting must not lead to
  // further sessions or failures.
  Configure(peer.Origin(), R"(, "connectionsPerStore": 2)");
  auto connection = Open(peer.Origin());
  // The threads only count what went wrong; the assertion is made once they are joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        std::unique_ptr<KROZUBStreamReader> reader;
        // Larger than the 3000 bytes of the stream, so one Read can take the whole body and the
        // comparison uses the count it returned.
        std::string got(4000, '\0');
        std::size_t read = 0;
        if (FAILED(connection->Get(KROUnicodeString("doc_1"), nullptr, reader)) ||
            FAILED(reader->Read(got.data(), got.size(), &read)) || got.substr(0, read) != bytes) {
          ++wrong;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());
  // Four threads with 20 rounds make 80 requests. The connection is still open here, so its
  // session has not been ended, and one more request in total is the making of the session.
  EXPECT_EQ(80u, Without(peer.Requests(), "/stores/Main/sessions").size());
  EXPECT_EQ(1u, peer.Requests().size() - 80u) << "one session for all threads";
}

// The ticket is exchanged for a session once and the failed reads keep using it, while Stat goes
// out under the host credential from the configuration.
TEST_F(HttpConnection, TheTicketTravelsOnceAndStatShowsTheHostCredential) {
  ScriptedHttpPeer peer(WithSessions([](const Seen& seen) {
    if (seen.target.ends_with("/stat")) {
      return Reply{200, {}, R"({"entries":[{"name":"a_1","result":"0x80030002"}]})"};
    }
    return ScriptedHttpPeer::Error(404, "0x80030002", "no such stream");
  }));
  Configure(peer.Origin());
  auto connection = Open(peer.Origin(), "the.ticket");
  // A missing stream is an ordinary answer and must not cost the session, so three failures in a
  // row still leave a single session.
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<KROZUBStreamReader> reader;
    EXPECT_HR(STG_E_FILENOTFOUND, connection->Get(KROUnicodeString("a_1"), nullptr, reader));
    EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("no such stream"));
  }
  std::vector<KROZUBStatEntry> entries;
  ASSERT_HR(S_OK, connection->Stat({KROUnicodeString("a_1")}, entries));
  // Stat as a whole succeeds; that the stream is missing is told by the result of its own entry.
  EXPECT_HR(STG_E_FILENOTFOUND, entries.at(0).result);
  // Closing the connection ends its session with a DELETE, so this must come before the requests
  // are counted.
  connection.reset();
  std::size_t sessions = 0, ended = 0;
  for (const Seen& seen : peer.Requests()) {
    if (seen.target == "/stores/Main/sessions") {
      ++sessions;
      // The ticket is sent as the body of the request that makes the session.
      EXPECT_EQ("the.ticket", seen.body);
    }
    if (seen.method == "DELETE") ++ended;
    if (seen.target.ends_with("/stat")) {
      EXPECT_EQ("Bearer " + std::string(kCredential), seen.Header("authorization"));
    }
  }
  EXPECT_EQ(1u, sessions);
  EXPECT_EQ(1u, ended);
}

// A server that forgot the session (it restarted, or the session idled out) answers 401:
// the reader shows the ticket again once and goes on; a second 401 is a failure.
TEST_F(HttpConnection, ASessionTheServerForgotIsMadeAgainFromTheTicket) {
  const std::string bytes = Bytes(3000, 9);
  for (const bool forgetsAgain : {false, true}) {
    SCOPED_TRACE(forgetsAgain ? "forgotten twice" : "forgotten once");
    std::atomic<int> sessions{0};
    ScriptedHttpPeer peer([&](const Seen& seen, std::size_t) -> Reply {
      if (seen.target == "/stores/Main/sessions") {
        // Counts from one and becomes the digit that fills the session's name, which works for up
        // to nine sessions.
        const int made = ++sessions;
        return {201,
                {},
                R"({"session":"S.)" + std::string(64, static_cast<char>('0' + made)) +
                    R"(","expires":9999999999})"};
      }
      if (seen.target.starts_with("/stores/Main/sessions/")) return {204, {}, ""};
      // The first session is refused in both rounds; the second is refused just when forgetsAgain
      // is set.
      if (seen.Header("authorization") == "Bearer S." + std::string(64, '1') || forgetsAgain) {
        return ScriptedHttpPeer::Error(401, "0x80040207", "the session is not valid here");
      }
      return Reply{
          200, {"ETag: \"e\"", "X-KRO-Size: 3000", "X-KRO-MD5: " + Md5Of(bytes).ToHex()}, bytes};
    });
    Configure(peer.Origin());
    auto connection = Open(peer.Origin(), "the.ticket");
    std::unique_ptr<KROZUBStreamReader> reader;
    const HRESULT hr = connection->Get(KROUnicodeString("doc_1"), nullptr, reader);
    if (forgetsAgain) {
      EXPECT_TRUE(FAILED(hr));
      // One session at the start and one renewal. A third would mean that the client keeps showing
      // the ticket to a server that refuses it.
      EXPECT_EQ(2, sessions.load()) << "the ticket is shown again only once";
      continue;
    }
    ASSERT_HR(S_OK, hr) << KROThreadError::Text().str();
    std::string got(4000, '\0');
    std::size_t read = 0;
    ASSERT_HR(S_OK, reader->Read(got.data(), got.size(), &read));
    EXPECT_TRUE(got.substr(0, read) == bytes);
    EXPECT_EQ(2, sessions.load());
  }
}

// The n-th session the peer makes ("S." and 64 times the digit n).
std::string NumberedSession(int n) { return "S." + std::string(64, static_cast<char>('0' + n)); }

// A peer that makes numbered sessions and no longer knows those listed in forgotten (401,
// as a restarted server answers); every other request goes to script.
struct ForgettingPeer {
  // The members that the peer's lambda uses stand before the peer: they are ready when it starts
  // to answer and outlive it on destruction. The lambda holds this object's address, so the object
  // has to stay in place.
  std::atomic<int> sessions{0};
  std::atomic<int> forgetUpTo{1};  // sessions up to this number are unknown
  std::function<Reply(const Seen&)> script;
  ScriptedHttpPeer peer{[this](const Seen& seen, std::size_t) -> Reply {
    if (seen.target == "/stores/Main/sessions") {
      return {
          201, {}, R"({"session":")" + NumberedSession(++sessions) + R"(","expires":9999999999})"};
    }
    if (seen.target.starts_with("/stores/Main/sessions/")) return {204, {}, ""};
    // Session numbers start at one, so a limit of 0 refuses nothing, and a limit of 1 refuses the
    // first session and accepts the second.
    for (int n = 1; n <= forgetUpTo; ++n) {
      if (seen.Header("authorization") == "Bearer " + NumberedSession(n)) {
        return ScriptedHttpPeer::Error(401, "0x80040207", "no such session here");
      }
    }
    return script(seen);
  }};
  explicit ForgettingPeer(std::function<Reply(const Seen&)> answer) : script(std::move(answer)) {}
};

// The server's answer to a stored stream: for 1000 bytes, an object with "size":1000 and their MD5
// in hex.
std::string InfoJson(const std::string& bytes) {
  return R"({"size":)" + std::to_string(bytes.size()) + R"(,"md5":")" + Md5Of(bytes).ToHex() +
         R"("})";
}

// Writes in pieces of 60,000 bytes and commits, returning the first failure. A refusal may surface
// in a Write or in Commit, and callers need not know which. For an empty string there is just the
// Commit.
HRESULT PutWhole(KROZUBStreamWriter& writer, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += 60000) {
    if (const HRESULT hr =
            writer.Write(bytes.data() + at, std::min<std::size_t>(60000, bytes.size() - at));
        FAILED(hr)) {
      return hr;
    }
  }
  return writer.Commit({bytes.size(), Md5Of(bytes)});
}

// One operation, run on a fresh connection, and the target whose requests must show first the old
// session and then the new one.
struct RenewCase {
  const char* label;
  const char* target;  // answered 401 with the forgotten session, then repeated
  std::function<HRESULT(KROZUBStoreConnection&)> run;
};

// The first session is refused from the start. Each operation must notice the 401, show the ticket
// once more and repeat its request, so that the caller sees plain success.
TEST_F(HttpConnection, EveryOperationUnderASessionMakesItAgainWhenTheServerForgotIt) {
  // The large size is 1,048,581, past the limit of one mebibyte from which a put asks with Expect.
  // The refusal then arrives before the body leaves, and the put can be repeated.
  const std::string small = Bytes(1000, 11), large = Bytes((1u << 20) + 5, 12);
  const std::string batchId = "B.00000000000000000000000000000001";
  const std::vector<RenewCase> cases = {
      {"Get", "/stores/Main/streams/doc_1",
       [&](KROZUBStoreConnection& c) {
         std::unique_ptr<KROZUBStreamReader> reader;
         return c.Get(KROUnicodeString("doc_1"), nullptr, reader);
       }},
      {"StatWithoutHostCredential", "/stores/Main/stat",
       [&](KROZUBStoreConnection& c) {
         std::vector<KROZUBStatEntry> entries;
         return c.Stat({KROUnicodeString("doc_1")}, entries);
       }},
      {"SmallPut", "/stores/Main/streams/doc_1",
       [&](KROZUBStoreConnection& c) {
         std::unique_ptr<KROZUBStreamWriter> writer;
         const HRESULT hr =
             c.BeginPut({KROUnicodeString("doc_1"), small.size(), std::nullopt, {}}, writer);
         return FAILED(hr) ? hr : PutWhole(*writer, small);
       }},
      {"LargePutRefusedBeforeItsBody", "/stores/Main/streams/doc_1",
       [&](KROZUBStoreConnection& c) {
         std::unique_ptr<KROZUBStreamWriter> writer;
         const HRESULT hr =
             c.BeginPut({KROUnicodeString("doc_1"), large.size(), Md5Of(large), {}}, writer);
         return FAILED(hr) ? hr : PutWhole(*writer, large);
       }},
      {"Adopt", "/stores/Main/streams/big_1/adopt",
       [&](KROZUBStoreConnection& c) {
         return c.AdoptFile(KROUnicodeString("big_1"), "m/u/big_1", small.size());
       }},
      {"BatchMadeAndCommitted", "/stores/Main/batches",
       [&](KROZUBStoreConnection& c) {
         // The refusal meets the request that makes the batch, before anything belongs to it, so
         // the renewal loses nothing; the put and the commit follow under the second session.
         std::unique_ptr<KROZUBConnectionBatch> batch;
         std::unique_ptr<KROZUBStreamWriter> writer;
         std::vector<KROZUBBatchResult> results;
         HRESULT hr = c.BeginBatch(batch);
         if (SUCCEEDED(hr))
           hr =
               batch->BeginPut({KROUnicodeString("doc_1"), small.size(), std::nullopt, {}}, writer);
         if (SUCCEEDED(hr)) hr = PutWhole(*writer, small);
         if (SUCCEEDED(hr)) hr = batch->Commit(results);
         // A commit that succeeds without naming its one stream is turned into a failure, so the
         // test does not pass on an empty answer.
         return SUCCEEDED(hr) && results.size() != 1 ? E_FAIL : hr;
       }},
  };
  for (const RenewCase& c : cases) {
    SCOPED_TRACE(c.label);
    ForgettingPeer forgetting([&](const Seen& seen) -> Reply {
      if (seen.target == "/stores/Main/streams/doc_1" && seen.method == "GET") {
        return {
            200, {"ETag: \"e\"", "X-KRO-Size: 1000", "X-KRO-MD5: " + Md5Of(small).ToHex()}, small};
      }
      if (seen.target.ends_with("/stat")) {
        return {200, {}, R"({"entries":[{"name":"doc_1","result":"0x80030002"}]})"};
      }
      if (seen.target == "/stores/Main/batches")
        return {201, {}, R"({"batch":")" + batchId + "\"}"};
      if (seen.target.ends_with("/commit")) {
        return {200,
                {},
                R"({"results":[{"name":"doc_1","result":"0x00000000","size":1000,"md5":")" +
                    Md5Of(small).ToHex() + "\"}]}"};
      }
      // Serves the puts and the adopt. The adopt is a POST and gets the small stream's data; puts
      // are told apart by their announced size.
      return {
          200,
          {},
          InfoJson(seen.Header("x-kro-size") == "1000" || seen.method == "POST" ? small : large)};
    });
    ScriptedHttpPeer& peer = forgetting.peer;
    // Without the host credential Stat depends on the session too, so it can take part in the
    // renewal.
    Configure(peer.Origin(), "", false);
    auto connection = Open(peer.Origin(), "the.ticket");
    EXPECT_HR(S_OK, c.run(*connection)) << KROThreadError::Text().str();
    EXPECT_EQ(2, forgetting.sessions.load()) << "the ticket is shown again once";
    std::vector<std::string> shown;
    for (const Seen& seen : Without(peer.Requests(), "/stores/Main/sessions")) {
      // Keeps the authorization of each request to the case's target: exactly two are expected,
      // the refused one and its repeat.
      if (seen.target == c.target) shown.push_back(seen.Header("authorization"));
    }
    EXPECT_EQ(
        (std::vector<std::string>{"Bearer " + NumberedSession(1), "Bearer " + NumberedSession(2)}),
        shown);
    for (const Seen& seen : Without(peer.Requests(), "/stores/Main/sessions")) {
      if (seen.method == "PUT" && seen.Header("authorization").ends_with(NumberedSession(2))) {
        EXPECT_TRUE(seen.whole) << "the repeated put carries its whole body";
      }
    }
  }
}

// What cannot be repeated fails clearly, never as a success: a batch whose session the
// server forgot went with it, and a put whose bytes already left cannot be sent again.
TEST_F(HttpConnection, WorkLostWithItsSessionFailsAndSaysNothingWasStored) {
  // 300,000 bytes without a known checksum go out chunked and without Expect, so part of the body
  // is already sent when the refusal is seen.
  const std::string bytes = Bytes(300000, 13);
  const std::string batchId = "B.00000000000000000000000000000002";
  // One way of losing a session in the middle of work, with the moment at which the server forgets
  // it.
  struct LostCase {
    const char* label;
    bool inBatch;
    bool forgetBeforeSecondPut;  // in a batch: else before the commit
  };
  for (const LostCase& c :
       {LostCase{"BatchCommit", true, false}, LostCase{"BatchSecondPut", true, true},
        LostCase{"PutWhoseBytesLeft", false, false}}) {
    SCOPED_TRACE(c.label);
    ForgettingPeer forgetting([&](const Seen& seen) -> Reply {
      if (seen.target == "/stores/Main/batches")
        return {201, {}, R"({"batch":")" + batchId + "\"}"};
      if (seen.target.ends_with("/commit")) return {200, {}, R"({"results":[]})"};
      if (seen.method == "DELETE") return {204, {}, ""};
      return {200, {}, InfoJson(bytes)};
    });
    // Unlike the renewal test, the first session must work at the start, so that there is work to
    // lose.
    forgetting.forgetUpTo = 0;
    ScriptedHttpPeer& peer = forgetting.peer;
    Configure(peer.Origin());
    auto connection = Open(peer.Origin(), "the.ticket");
    HRESULT hr = S_OK;
    if (c.inBatch) {
      std::unique_ptr<KROZUBConnectionBatch> batch;
      ASSERT_HR(S_OK, connection->BeginBatch(batch));
      for (const char* name : {"a_1", "b_2"}) {
        // The first put has succeeded by now, so the batch already holds a stream when its session
        // is forgotten.
        if (c.forgetBeforeSecondPut && std::string(name) == "b_2") forgetting.forgetUpTo = 1;
        std::unique_ptr<KROZUBStreamWriter> writer;
        hr = batch->BeginPut({KROUnicodeString(name), bytes.size(), std::nullopt, {}}, writer);
        if (SUCCEEDED(hr)) hr = PutWhole(*writer, bytes);
        if (std::string(name) == "b_2" && c.forgetBeforeSecondPut) {
          // The batch belongs to the lost session, so the put is not repeated under a new one; the
          // caller has to start the batch again.
          EXPECT_HR(KRO_E_ZUB_RETRYABLE, hr);
        } else {
          ASSERT_HR(S_OK, hr) << KROThreadError::Text().str();
        }
      }
      // Sets off the loss for the commit case. Where the second put already failed nothing
      // changes, and Commit must still fail with no results.
      forgetting.forgetUpTo = 1;
      std::vector<KROZUBBatchResult> results;
      hr = batch->Commit(results);
      EXPECT_TRUE(results.empty());
    } else {
      std::unique_ptr<KROZUBStreamWriter> writer;
      ASSERT_HR(S_OK, connection->BeginPut(
                          {KROUnicodeString("doc_1"), bytes.size(), std::nullopt, {}}, writer));
      // Forgotten after BeginPut and before the first byte is written, so the refusal comes while
      // the body is being sent.
      forgetting.forgetUpTo = 1;
      hr = PutWhole(*writer, bytes);
    }
    EXPECT_HR(KRO_E_ZUB_RETRYABLE, hr);
    const std::string text = KROThreadError::Text().str();
    EXPECT_THAT(text, HasSubstr("store " + peer.Origin() + "/stores/Main"));
    // The text tells the caller how much to do again: the whole batch, or just this stream.
    EXPECT_THAT(text,
                HasSubstr(c.inBatch ? "none of its streams was stored" : "nothing was stored"));
    EXPECT_THAT(text, Not(HasSubstr(NumberedSession(1))));
    EXPECT_THAT(text, Not(HasSubstr("the.ticket")));
    for (const Seen& seen : peer.Requests()) {
      EXPECT_FALSE(seen.target.ends_with("/commit") &&
                   seen.Header("authorization").ends_with(NumberedSession(2)))
          << "a lost batch is never committed under another session";
    }
    // The connection goes on under a new session.
    std::unique_ptr<KROZUBStreamWriter> writer;
    ASSERT_HR(S_OK, connection->BeginPut(
                        {KROUnicodeString("doc_2"), bytes.size(), std::nullopt, {}}, writer));
    EXPECT_HR(S_OK, PutWhole(*writer, bytes)) << KROThreadError::Text().str();
    // One session was lost and one made after it; the failed work must not have used up more.
    EXPECT_EQ(2, forgetting.sessions.load());
  }
}

// The error object of a 409 answer and the words that must introduce what the store reports as
// received.
struct MismatchCase {
  const char* label;
  std::string error;  // the 409 body's error object
  const char* arrived;
};

// The code is the same whatever the server reports; the text always says what was announced and
// adds size and MD5 of what arrived as far as the answer holds them.
TEST_F(HttpConnection, AMismatchedPutSaysWhatWasAnnouncedAndWhatArrived) {
  const std::string bytes = Bytes(1000, 14);
  const std::string other = Md5Of(Bytes(999, 15)).ToHex();
  // The common fields without their braces, so that a case can append a size or an MD5 before
  // closing the object.
  const std::string base = R"("code":"0x80040202","name":"X","text":"checksum mismatch")";
  const std::vector<MismatchCase> cases = {
      {"SizeAndMd5", "{" + base + R"(,"size":999,"md5":")" + other + "\"}",
       "the store received 999 bytes with MD5 "},
      {"Md5Only", "{" + base + R"(,"md5":")" + other + "\"}", "the store received MD5 "},
      {"Neither", "{" + base + "}", ""},
  };
  for (const MismatchCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedHttpPeer peer(WithSessions([&](const Seen&) {
      return Reply{409, {"Content-Type: application/json"}, R"({"error":)" + c.error + "}"};
    }));
    Configure(peer.Origin());
    auto connection = Open(peer.Origin(), "the.ticket");
    std::unique_ptr<KROZUBStreamWriter> writer;
    ASSERT_HR(S_OK, connection->BeginPut(
                        {KROUnicodeString("doc_1"), bytes.size(), Md5Of(bytes), {}}, writer));
    ASSERT_HR(S_OK, writer->Write(bytes.data(), bytes.size()));
    KROZUBStreamInfo stored;
    EXPECT_HR(KRO_E_ZUB_CHECKSUM_MISMATCH, writer->Commit({bytes.size(), Md5Of(bytes)}, stored));
    const std::string text = KROThreadError::Text().str();
    EXPECT_THAT(text, HasSubstr("store " + peer.Origin() + "/stores/Main"));
    EXPECT_THAT(text, HasSubstr(peer.Origin() + "/stores/Main/streams/doc_1 answered HTTP 409"));
    EXPECT_THAT(text, HasSubstr("announced 1000 bytes with MD5 " + Md5Of(bytes).ToHex()));
    // For the case without details this looks for an empty string, which is found in any text, so
    // the next check is the one that counts there.
    EXPECT_THAT(text, HasSubstr(std::string(c.arrived) + (*c.arrived ? other : "")));
    if (!*c.arrived) {
      EXPECT_THAT(text, Not(HasSubstr("received")));
    }
    EXPECT_THAT(text, Not(HasSubstr(kSession)));
    EXPECT_THAT(text, Not(HasSubstr("the.ticket")));
    // A failed Commit still hands back the MD5 the store received. Without one in the answer both
    // sides are empty strings.
    EXPECT_EQ(*c.arrived ? other : std::string(), *c.arrived ? stored.md5.ToHex() : std::string());
  }
}

struct AdoptCase {
  const char* label;
  Reply reply;
  HRESULT expected;
};

// A server that cannot take the staged file answers so that the caller sends it instead.
TEST_F(HttpConnection, AnAdoptTheServerCannotDoIsNotSupported) {
  // Not found means something else here than for a Get: the staged file is not where the server
  // looks, so sending the bytes can still work. A refused path or a missing store would not be
  // cured by sending, so those codes come through unchanged.
  const std::vector<AdoptCase> cases = {
      {"NoStagingRoot", ScriptedHttpPeer::Error(501, "0x80040209", "it has no staging root"),
       KRO_E_ZUB_NOT_SUPPORTED},
      {"StagedElsewhere", ScriptedHttpPeer::Error(404, "0x80030002", "no file there"),
       KRO_E_ZUB_NOT_SUPPORTED},
      {"RefusedPathStaysRefused", ScriptedHttpPeer::Error(400, "0x80070057", "a link"),
       E_INVALIDARG},
      {"StoreMissingStaysMissing", ScriptedHttpPeer::Error(404, "0x80040204", "no folder"),
       KRO_E_ZUB_STORE_MISSING},
  };
  for (const AdoptCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedHttpPeer peer(WithSessions([&](const Seen&) { return c.reply; }));
    Configure(peer.Origin());
    EXPECT_HR(c.expected,
              Open(peer.Origin())->AdoptFile(KROUnicodeString("big_1"), "m/u/big_1", 10));
    EXPECT_THAT(KROThreadError::Text().str(),
                HasSubstr(peer.Origin() + "/stores/Main/streams/big_1/adopt"));
  }
}

struct LongAnswerCase {
  const char* label;
  bool adopt;  // else a batch commit
  Reply reply;
  HRESULT expected;
  const char* words;  // in the text
  bool mayHold;       // the text says the store may hold the streams
};

// A commit or an adopt whose 200 went out with blanks: a failure the body then carries is
// that failure; a server that dies or falls silent meanwhile leaves the outcome unknown,
// and the failure says so (and never that nothing was stored).
TEST_F(HttpConnection, ALongAnswerThatFailsSaysWhatTheStoreMayHold) {
  // The status 200 has already been sent, so the failure can only be in the body, behind the three
  // blanks.
  const std::string error =
      R"(   {"error":{"code":"0x8003001D","name":"X","text":"disk gone under a_1"}})";
  const std::string done = R"(   {"size":3,"md5":"900150983cd24fb0d6963f7d28e17f72"})";
  // Cut after three characters: the blanks arrive and nothing of the JSON does, so the client
  // cannot tell how the work ended.
  const Reply cut{200, {}, done, 3};
  // Falls silent after the first blank with the connection still open, so the low-speed limit has
  // to end the wait.
  const Reply silent{200, {}, done, 1, false, false, true};
  const std::vector<LongAnswerCase> cases = {
      {"CommitFailsAfterItsHead", false, {200, {}, error}, STG_E_WRITEFAULT, "disk gone", false},
      {"AdoptFailsAfterItsHead", true, {200, {}, error}, STG_E_WRITEFAULT, "disk gone", false},
      {"CommitCut", false, cut, KRO_E_ZUB_RETRYABLE, "/commit", true},
      {"AdoptCut", true, cut, KRO_E_ZUB_RETRYABLE, "/adopt", true},
      // libcurl averages its speed over a few seconds: one silent case is enough.
      {"CommitFallsSilent", false, silent, KRO_E_ZUB_TIMEOUT, "/commit", true},
  };
  for (const LongAnswerCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedHttpPeer peer(WithSessions([&](const Seen& seen) {
      if (seen.target == "/stores/Main/batches")
        return Reply{201, {}, R"({"batch":"B.0123456789abcdef0123456789abcdef"})"};
      if (seen.target.ends_with("/commit") || seen.target.ends_with("/adopt")) return c.reply;
      // The put before the commit is answered normally, so the long answer is the one thing that
      // can fail.
      return Reply{200, {}, R"({"size":3,"md5":"900150983cd24fb0d6963f7d28e17f72"})"};
    }));
    Configure(peer.Origin());
    auto connection = Open(peer.Origin());
    // Starts as a failure, so the expected code must come from the call itself.
    HRESULT hr = E_FAIL;
    std::vector<KROZUBBatchResult> results;
    if (c.adopt) {
      hr = connection->AdoptFile(KROUnicodeString("a_1"), "m/a_1", 3);
    } else {
      std::unique_ptr<KROZUBConnectionBatch> batch;
      ASSERT_HR(S_OK, connection->BeginBatch(batch));
      std::unique_ptr<KROZUBStreamWriter> writer;
      ASSERT_HR(S_OK, batch->BeginPut({KROUnicodeString("a_1"), 3, std::nullopt, {}}, writer));
      ASSERT_HR(S_OK, writer->Write("abc", 3));
      ASSERT_HR(S_OK, writer->Commit({3, Md5Of("abc")}));
      hr = batch->Commit(results);
    }
    EXPECT_HR(c.expected, hr);
    EXPECT_TRUE(results.empty()) << "no receipt names a stream of an unknown outcome";
    const std::string text = KROThreadError::Text().str();
    EXPECT_THAT(text, HasSubstr(c.words));
    // Checked in both directions: the warning must appear when the outcome is unknown and must be
    // absent when the body told of the failure.
    EXPECT_EQ(c.mayHold, text.find("may hold some or all") != std::string::npos) << text;
    EXPECT_THAT(text, Not(HasSubstr("nothing was stored")));
  }
}

// A thread beyond connectionsPerStore waits for a handle in use, and a wait that sees none
// come back fails; a thread already holding one never waits for itself.
TEST(HttpPool, HandlesInUseAreBoundedWithoutAThreadBlockingItself) {
  KROZUBHttpPool pool;
  std::unique_ptr<KROZUBHttpHandle> first, second, waited;
  ASSERT_HR(S_OK, pool.Take(1, std::chrono::milliseconds(10), first));
  // The limit is one and this thread already holds that handle. Waiting would have no end, because
  // the thread could not give it back, so it gets a second one beyond the limit.
  ASSERT_HR(S_OK, pool.Take(1, std::chrono::milliseconds(10), second)) << "the same thread";
  HRESULT other = S_OK;
  // Another thread is held to the limit and gives up after 10 ms. Joining at once makes it correct
  // to read other on the next line.
  std::thread([&] { other = pool.Take(1, std::chrono::milliseconds(10), waited); }).join();
  EXPECT_HR(KRO_E_ZUB_TIMEOUT, other);
  EXPECT_FALSE(waited);

  std::thread waiter([&] { other = pool.Take(1, std::chrono::seconds(60), waited); });
  // Remembers the address, since first is moved away below.
  KROZUBHttpHandle* const kept = first.get();
  // Giving back the second handle still leaves one in use, which is the limit, so the waiter has
  // to wait for the next Give.
  pool.Give(std::move(second), 1, true);
  pool.Give(std::move(first), 1, true);
  waiter.join();
  EXPECT_HR(S_OK, other);
  // Both handles have come back by now, and the waiter must hold the one returned last, not a
  // newly made one.
  EXPECT_EQ(kept, waited.get()) << "the handle given back is reused";
}

}  // namespace
