// The bytes of streams: put, get with a range and If-Match, batches, adoption, deflated
// bodies, and every put that must store nothing.
#include <openssl/evp.h>
#include <zlib.h>

#include <array>

#include "KROHex.h"
#include "KROStoredTestSupport.h"

namespace {

using kro_stored_test::RawClient;
using kro_stored_test::Request;
using kro_stored_test::Response;
using kro_stored_test::TestServer;
using testing::HasSubstr;

// Gives the digest as lower-case hex, 32 characters for the 16 bytes. The tests compare this text
// directly with the server's "md5" field and build ETags from it, so the letter case matters.
std::string Md5(const std::string& bytes) {
  std::array<unsigned char, 16> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
  return KROHex::Encode(digest.data(), digest.size(), KROHexCase::Lower);
}

// Pseudo-random bytes from a fixed seed, so every run and every call with the same size gives the
// same bytes, and a shorter result is a prefix of a longer one.
std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  unsigned state = 7;
  // The unsigned state wraps on overflow, which is well defined. The top 8 bits are taken because
  // the low bits of such a generator repeat after short periods. With 32-bit unsigned, the first
  // step turns 7 into 3429651764, and shifting that by 24 gives the byte 204.
  for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  return bytes;
}

struct KROStoredStreams : testing::Test {
  // Start uses ASSERT inside itself, which just returns from Start. The wrapper turns that into a
  // fatal failure of SetUp, so the test body does not run against a server that never came up.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(server.Start()); }
  TestServer server;
};

TEST_F(KROStoredStreams, GetsTheWholeStreamOrOneRange) {
  // Large enough that an answer takes several reads, yet below the store's maxStreamBytes of 1 <<
  // 20 (1048576).
  const std::string bytes = Bytes(300000);
  const Response put = server.Put(server.Session("checkin", {"s_1", "e_0"}), "s_1", bytes,
                                  {{"X-KRO-MD5", Md5(bytes)}});
  ASSERT_EQ(200, put.status) << put.body;
  EXPECT_EQ(Md5(bytes), put.Json().value("md5", ""));
  ASSERT_EQ(200, server.Put(server.Session("checkin", {"e_0"}), "e_0", "").status);
  // An ETag is the MD5, a dash and the size, with the double quotes as part of the value.
  const std::string etag = "\"" + Md5(bytes) + "-300000\"";
  struct Case {
    const char* title;
    const char* name;
    std::map<std::string, std::string> fields;
    int status;
    std::string body;
    std::string contentRange;
  };
  // Both ends of a range count: 5-9 is five bytes, hence substr(5, 5), and 299990- is the last
  // ten. Offset 300000 is one past the last byte, so nothing can be served and the answer is 416.
  // The stale ETag comes with a range that could be served, which shows that If-Match decides
  // first. For the empty stream, a range from 0 gives 200 and no Content-Range.
  const Case cases[] = {
      {"whole", "s_1", {}, 200, bytes, ""},
      {"from the middle",
       "s_1",
       {{"Range", "bytes=299990-"}},
       206,
       bytes.substr(299990),
       "bytes 299990-299999/300000"},
      {"closed range",
       "s_1",
       {{"Range", "bytes=5-9"}},
       206,
       bytes.substr(5, 5),
       "bytes 5-9/300000"},
      {"past the end clamps",
       "s_1",
       {{"Range", "bytes=299999-400000"}},
       206,
       bytes.substr(299999),
       "bytes 299999-299999/300000"},
      {"at the end", "s_1", {{"Range", "bytes=300000-"}}, 416, "", "bytes */300000"},
      {"two ranges", "s_1", {{"Range", "bytes=0-1,5-6"}}, 400, "", ""},
      {"matching ETag", "s_1", {{"If-Match", etag}}, 200, bytes, ""},
      {"stale ETag", "s_1", {{"If-Match", "\"00-1\""}, {"Range", "bytes=10-"}}, 412, "", ""},
      {"empty stream", "e_0", {{"Range", "bytes=0-"}}, 200, "", ""},
  };
  const std::string session = server.Session("checkout", {"s_1", "e_0"});
  RawClient client(server.port);  // one kept-alive connection for every case
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::map<std::string, std::string> fields = c.fields;
    fields["Authorization"] = session;
    // The GET goes out without a Content-Length. As the connection is shared, an answer has to be
    // framed exactly: bytes left over from one case would be parsed as the head of the next.
    ASSERT_TRUE(client.Send(
        Request("GET", std::string("/stores/S1/streams/") + c.name, fields, "", false)));
    const Response answer = client.Read();
    ASSERT_EQ(c.status, answer.status) << answer.body;
    // Header gives an empty string for a missing field, so an empty contentRange in the table
    // means that the answer must not carry one.
    EXPECT_EQ(c.contentRange, answer.Header("content-range"));
    if (c.status < 300) {
      // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing bodies of 300000
      // bytes.
      EXPECT_TRUE(answer.body == c.body);
      EXPECT_EQ(std::string(c.name) == "s_1" ? etag : "\"" + Md5("") + "-0\"",
                answer.Header("etag"));
    }
    // A 416 must tell the size too, although it carries no stream bytes; the 400 and 412 cases are
    // not checked for it.
    if (c.status == 200 || c.status == 206 || c.status == 416) {
      EXPECT_EQ(std::string(c.name) == "s_1" ? "300000" : "0", answer.Header("x-kro-size"));
    }
  }
}

TEST_F(KROStoredStreams, ReadsNeedACheckoutSessionListingTheName) {
  ASSERT_EQ(200, server.Put(server.Session("checkin", {"s_1"}), "s_1", "abc").status);
  struct Case {
    const char* title;
    std::string session;
    int status;
  };
  // A missing or unknown session is 401; a known one that does not grant this read is 403. The
  // session for t_2 is issued although no such stream was put, since otherwise its case would get
  // 401.
  const Case cases[] = {
      {"check-in session", server.Session("checkin", {"s_1"}), 403},
      {"another name", server.Session("checkout", {"t_2"}), 403},
      {"no session", "", 401},
      {"unknown session", "Bearer S." + std::string(64, '0'), 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::map<std::string, std::string> fields;
    // With an empty session the field is left out altogether, not sent with an empty value.
    if (!c.session.empty()) fields["Authorization"] = c.session;
    EXPECT_EQ(c.status, server.Ask("GET", "/stores/S1/streams/s_1", fields).status);
  }
}

// Every put refused from its header alone: the answer comes before any body byte is read
// (no "100 Continue"), and the store holds nothing.
TEST_F(KROStoredStreams, RefusedPutsReadNoBodyAndStoreNothing) {
  const std::string good = server.Session("checkin", {"s_1"});
  struct Case {
    const char* title;
    std::string session;
    std::string target;
    std::string size;
    int status;
  };
  // A size of 1000000 is below the limit of 1048576, so it cannot be what refuses the earlier
  // rows; 2000000 is above it. The malformed names come with a good session that does not list
  // them and still get 400, not 403: the form of the name is judged before the session's list.
  const Case cases[] = {
      {"unknown session", "Bearer S." + std::string(64, 'a'), "s_1", "1000000", 401},
      {"checkout session", server.Session("checkout", {"s_1"}), "s_1", "1000000", 403},
      {"name not in the ticket", good, "t_2", "1000000", 403},
      {"dot dot", good, "..", "1000000", 400},
      {"escaped dot dot", good, "%2e%2e", "1000000", 400},
      {"escaped slash", good, "a%2Fb", "1000000", 400},
      {"escaped NUL", good, "a%00b", "1000000", 400},
      {"over the store's limit", good, "s_1", "2000000", 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RawClient client(server.port);
    // Written by hand because the request announces a body that is never sent. The target goes in
    // unescaped, so the server sees the percent signs exactly as the table has them.
    std::string header =
        "PUT /stores/S1/streams/" + c.target +
        " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nAuthorization: " + c.session +
        "\r\nX-KRO-Size: " + c.size + "\r\nContent-Length: " + c.size + "\r\n\r\n";
    ASSERT_TRUE(client.Send(header));
    // Read returns a 1xx answer as it is, so a "100 Continue" would show up here as status 100 and
    // fail the comparison.
    const Response answer = client.Read();
    EXPECT_EQ(c.status, answer.status) << answer.body;
    EXPECT_TRUE(answer.Json().contains("error"));
    // Bytes left over after the answer would make this fail as well, because Closed wants nothing
    // pending.
    EXPECT_TRUE(client.Closed()) << "the unread body ends the connection";
  }
  EXPECT_TRUE(server.Stored().empty());
}

TEST_F(KROStoredStreams, ABodyOtherThanAnnouncedStoresNothing) {
  const std::string session = server.Session("checkin", {"s_1"});
  struct Case {
    const char* title;
    std::string size;
    std::string length;
    std::string sent;
    bool endSending;
    int status;  // 0: the connection just ends
  };
  // Size goes into X-KRO-Size and length into Content-Length. Without an encoding the two must
  // agree; with deflate they may differ, but 200000 bytes for a stream of 5 is refused before any
  // body is sent.
  const Case cases[] = {
      {"length is not the size", "5", "4", "abcd", false, 400},
      {"shorter than its length", "10", "10", "abcde", true, 0},
      {"longer than its length", "5", "5", "abcdefgh", false, 400},
      {"MD5 given and wrong", "5", "5", "abcde", false, 409},
      {"deflated, longer than deflate makes", "5", "200000", "", false, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RawClient client(server.port);
    std::string request =
        "PUT /stores/S1/streams/s_1 HTTP/1.1\r\nHost: x\r\nAuthorization: " + session +
        "\r\nX-KRO-Size: " + c.size + "\r\nContent-Length: " + c.length + "\r\n";
    // The table has no column for the MD5 or the encoding: a row expecting 409 gets a wrong MD5,
    // and a row that sends nothing is marked as deflated. A new row with either trait gets the
    // header too.
    if (c.status == 409) request += "X-KRO-MD5: " + Md5("other") + "\r\n";
    if (c.sent.empty()) request += "Content-Encoding: deflate\r\n";
    ASSERT_TRUE(client.Send(request + "\r\n" + c.sent));
    // Shuts down the sending half alone. The server sees its input end after 5 of 10 bytes, while
    // this side can still read whatever comes back.
    if (c.endSending) client.EndSending();
    const Response answer = client.Read();
    EXPECT_EQ(c.status, answer.status) << answer.body;
  }
  EXPECT_TRUE(server.Stored().empty());
}

// compress2 writes the zlib format, which is what HTTP means by "deflate".
std::string Deflate(const std::string& bytes) {
  // On the way in, size is the room in the buffer, the worst case for this input; on the way out,
  // it is the length written, to which the string is then cut.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), 1);
  out.resize(size);
  return out;
}

// Chunked bodies of a few chunks, with the MD5 in the trailer when given.
std::string Chunked(const std::string& body, const std::string& trailerMd5) {
  std::string text;
  // Pieces hold at most 1000 bytes, so a body of 55000 makes 55 chunks. An empty body skips the
  // loop and consists of the last chunk alone.
  for (std::size_t at = 0; at < body.size(); at += 1000) {
    const std::string piece = body.substr(at, 1000);
    char size[16];
    // Chunk sizes are hexadecimal and leave out the line ends around the data: 1000 bytes are
    // announced as "3e8".
    std::snprintf(size, sizeof size, "%zx", piece.size());
    text += std::string(size) + "\r\n" + piece + "\r\n";
  }
  // The chunk of size zero ends the data. Trailer fields may follow it, and the empty line after
  // them ends the body.
  text += "0\r\n";
  if (!trailerMd5.empty()) text += "X-KRO-MD5: " + trailerMd5 + "\r\n";
  return text + "\r\n";
}

TEST_F(KROStoredStreams, DeflatedAndChunkedBodiesStoreTheOriginalBytes) {
  // The run of one letter shrinks to almost nothing and the pseudo-random part hardly at all, so
  // the deflated body is far shorter than the 55000 bytes announced, yet still spans several
  // chunks.
  const std::string bytes = std::string(50000, 'x') + Bytes(5000);
  struct Case {
    const char* title;
    bool deflated;
    std::string trailer;
    int status;
  };
  // The MD5 is that of the original bytes, also when the body travels deflated.
  const Case cases[] = {
      {"deflated, MD5 in the trailer", true, Md5(bytes), 200},
      {"plain chunks, no MD5", false, "", 200},
      {"wrong MD5 in the trailer", false, Md5("x"), 409},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RawClient client(server.port);
    std::string request = "PUT /stores/S1/streams/s_1 HTTP/1.1\r\nHost: x\r\nAuthorization: " +
                          server.Session("checkin", {"s_1"}) +
                          "\r\nX-KRO-Size: " + std::to_string(bytes.size()) +
                          "\r\nTransfer-Encoding: chunked\r\n";
    if (c.deflated) request += "Content-Encoding: deflate\r\n";
    if (!c.trailer.empty()) request += "Trailer: X-KRO-MD5\r\n";
    ASSERT_TRUE(
        client.Send(request + "\r\n" + Chunked(c.deflated ? Deflate(bytes) : bytes, c.trailer)));
    const Response answer = client.Read();
    EXPECT_EQ(c.status, answer.status) << answer.body;
    if (c.status == 200) {
      EXPECT_EQ(Md5(bytes), answer.Json().value("md5", ""));
    }
    // Lets the next case start without a stored s_1. After the refused put there is no such file,
    // and remove then returns false without throwing.
    std::filesystem::remove(server.storeDir / "s_1");
  }
}

TEST_F(KROStoredStreams, ABatchBecomesVisibleAtItsCommitOnly) {
  const std::string session = server.Session("checkin", {"a_1", "b_2"});
  const Response begun = server.Ask("POST", "/stores/S1/batches", {{"Authorization", session}});
  ASSERT_EQ(201, begun.status) << begun.body;
  const std::string batch = begun.Json().value("batch", "");
  EXPECT_THAT(batch, testing::MatchesRegex("B\\.[0-9a-f]{32}"));
  for (const char* name : {"a_1", "b_2"}) {
    // Each name also serves as the content of its stream.
    ASSERT_EQ(200, server.Put(session, name, name, {{"X-KRO-Batch", batch}}).status);
  }
  const std::string host = std::string("Bearer ws1:") + kro_stored_test::kToken;
  // Asks the server afresh at each call and returns the result for the second name, b_2. It uses
  // the host's token, not the check-in session.
  const auto stat = [&] {
    return server
        .Ask("POST", "/stores/S1/stat", {{"Authorization", host}}, R"({"names":["a_1","b_2"]})")
        .Json()["entries"][1]
        .value("result", "");
  };
  EXPECT_EQ("0x80030002", stat()) << "not visible before the commit";
  const std::string commit = "/stores/S1/batches/" + batch + "/commit";
  const Response committed = server.Ask("POST", commit, {{"Authorization", session}});
  ASSERT_EQ(200, committed.status) << committed.body;
  const nlohmann::json results = committed.Json()["results"];
  // Must be fatal: indexing a const JSON array past its end is undefined.
  ASSERT_EQ(2u, results.size());
  EXPECT_EQ("a_1", results[0].value("name", ""));
  EXPECT_EQ("0x00000000", results[1].value("result", ""));
  EXPECT_EQ("0x00000000", stat());
  // A committed batch is still known to a second commit, which conflicts (409), but there is
  // nothing left to discard (404). After a discard, by contrast, the commit itself gets 404.
  EXPECT_EQ(409, server.Ask("POST", commit, {{"Authorization", session}}).status);
  EXPECT_EQ(
      404,
      server.Ask("DELETE", "/stores/S1/batches/" + batch, {{"Authorization", session}}).status);
}

TEST_F(KROStoredStreams, ADiscardedBatchLeavesNothing) {
  const std::string session = server.Session("checkin", {"a_1"});
  const std::string batch = server.Ask("POST", "/stores/S1/batches", {{"Authorization", session}})
                                .Json()
                                .value("batch", "");
  ASSERT_EQ(200, server.Put(session, "a_1", "abc", {{"X-KRO-Batch", batch}}).status);
  EXPECT_EQ(
      204,
      server.Ask("DELETE", "/stores/S1/batches/" + batch, {{"Authorization", session}}).status);
  EXPECT_EQ(
      404,
      server.Ask("POST", "/stores/S1/batches/" + batch + "/commit", {{"Authorization", session}})
          .status);
  // Stored leaves out just .meta, so a leftover of the batch beside the streams would be seen too.
  EXPECT_TRUE(server.Stored().empty());
}

TEST_F(KROStoredStreams, AdoptsAStagedFileFromTheStagingRootOnly) {
  std::filesystem::create_directories(server.staging / "lfst");
  std::ofstream(server.staging / "lfst" / "big") << "staged bytes";
  // Lies next to the staging folder, so "../outside" leads to a file that really exists: the
  // refusal is not for want of a file.
  std::ofstream(server.root.path() / "outside") << "outside";
  const std::string session = server.Session("checkin", {"l_1"});
  struct Case {
    const char* path;
    int status;
  };
  // The refused paths come first, while the name l_1 is still free and the staged file is in its
  // place.
  const Case cases[] = {{"../outside", 400}, {"/etc/passwd", 400}, {"lfst/big", 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // 12 is the length of "staged bytes".
    const nlohmann::json body = {{"path", c.path}, {"size", 12}};
    const Response answer = server.Ask("POST", "/stores/S1/streams/l_1/adopt",
                                       {{"Authorization", session}}, body.dump());
    EXPECT_EQ(c.status, answer.status) << answer.body;
    if (c.status == 200) {
      EXPECT_EQ(Md5("staged bytes"), answer.Json().value("md5", ""));
    }
  }
  // Adoption takes the file out of the staging folder, while the refused file stays where it was.
  EXPECT_FALSE(std::filesystem::exists(server.staging / "lfst" / "big"));
  EXPECT_TRUE(std::filesystem::exists(server.root.path() / "outside"));
}

}  // namespace
