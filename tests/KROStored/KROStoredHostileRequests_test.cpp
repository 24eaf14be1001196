// Hostile bytes on the wire, sent over raw sockets: malformed request lines and fields,
// headers past the limit, bodies that disagree with their length or try to carry a
// second request, broken chunks and ranges no stream has. Each is refused or cut, nothing
// is stored, and the server goes on serving.
#include <zlib.h>

#include <set>

#include "KROStoredTestSupport.h"

namespace {

using kro_stored_test::RawClient;
using kro_stored_test::Request;
using kro_stored_test::Response;
using kro_stored_test::TestServer;

// Runs one server per test, with limits small enough to reach cheaply: a 2000-byte pad passes the
// 1024-byte header limit, and a peer that stays silent is not waited for long. The tests then
// drive it over raw sockets, because an HTTP client library would not send such bytes. The limits
// go into settings before Start. If Start fails fatally, SetUp stops there and googletest skips
// the test body.
struct KROStoredHostileRequests : testing::Test {
  void SetUp() override {
    server.settings["limits"]["headerBytes"] = 1024;
    server.settings["limits"]["headerTimeoutSeconds"] = 0.5;
    ASSERT_NO_FATAL_FAILURE(server.Start());
  }
  // Sends bytes on a fresh connection (ending the sending side when told) and reads one
  // answer; the status is 0 when the server closed without one.
  TestServer server;
};

TEST_F(KROStoredHostileRequests, MalformedOrOversizedHeadersAreRefused) {
  const std::string health = "GET /health HTTP/1.1\r\n";
  struct Case {
    const char* title;
    std::string bytes;
    // A set, because one input may rightly end in more than one way. The megabyte header may be
    // met with a 431, or with a close before the answer can be read.
    std::set<int> statuses;  // 0: closed without an answer
    // False leaves the connection unchecked; it does not claim that the connection stays open.
    bool closes;
  };
  // Two literals depend on how C++ reads escapes. The NUL case passes the length 12 (six bytes of
  // "X-A: a", the NUL, "b" and four of line ends), since a plain literal would stop at the NUL. In
  // "\x01lth" the hex escape ends at "l", which is no hex digit; a letter from a to f there would
  // be swallowed into the byte.
  const Case cases[] = {
      {"not HTTP", "HELLO THERE\r\n\r\n", {400}, true},
      {"no version", "GET /health\r\n\r\n", {400}, true},
      {"bad version", "GET /health HTTP/x.y\r\n\r\n", {400}, true},
      {"two spaces", "GET  /health HTTP/1.1\r\n\r\n", {400}, true},
      {"bare line feeds", "GET /health HTTP/1.1\n\n", {400}, true},
      {"a control byte in the target", "GET /hea\x01lth HTTP/1.1\r\n\r\n", {400}, true},
      {"a NUL in a field", health + std::string("X-A: a\0b\r\n\r\n", 12), {400}, true},
      {"a field without a colon", health + "X-A\r\n\r\n", {400}, true},
      {"a space before the colon", health + "Host : x\r\n\r\n", {400}, true},
      {"an empty field name", health + ": x\r\n\r\n", {400}, true},
      {"a negative length",
       "POST /stores/S1/stat HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
       {400},
       true},
      {"an overflowing length",
       "POST /stores/S1/stat HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       {400},
       true},
      {"two lengths",
       "POST /stores/S1/stat HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 30\r\n\r\n{}",
       {400},
       true},
      {"a length list",
       "POST /stores/S1/stat HTTP/1.1\r\nContent-Length: 2, 3\r\n\r\n{}",
       {400},
       true},
      {"a request line past the limit",
       "GET /" + std::string(2000, 'a') + " HTTP/1.1\r\n\r\n",
       {431},
       true},
      {"a field past the limit",
       health + "X-Pad: " + std::string(2000, 'p') + "\r\n\r\n",
       {431},
       true},
      {"many small fields",
       [&] {
         // No field here is long, but together they are: 10 of 8 bytes, 90 of 9 and 100 of 10 make
         // 1890 bytes, past 1024. The limit must therefore count the whole header and not one
         // line.
         std::string text = health;
         for (int i = 0; i < 200; ++i) text += "X-" + std::to_string(i) + ": v\r\n";
         return text + "\r\n";
       }(),
       {431},
       true},
      {"a megabyte of header",
       health + "X-Pad: " + std::string(1 << 20, 'p') + "\r\n\r\n",
       {431, 0},
       true},
      {"absolute form", "GET http://127.0.0.1/health HTTP/1.1\r\n\r\n", {400}, false},
      {"asterisk form", "OPTIONS * HTTP/1.1\r\n\r\n", {400}, false},
      {"a method health does not take",
       "POST /health HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
       {405},
       false},
      {"an unknown method", "BREW /health HTTP/1.1\r\n\r\n", {405}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // A new connection per case, since most cases end with the server closing it.
    RawClient client(server.port);
    // The result of Send is not checked: the server may refuse and close before it has taken all
    // the bytes, as with the megabyte of header.
    client.Send(c.bytes);
    const Response answer = client.Read();
    EXPECT_EQ(1u, c.statuses.count(answer.status)) << answer.status << " " << answer.body;
    if (answer.status != 0) {
      EXPECT_TRUE(answer.Json().contains("error")) << answer.body;
    }
    if (c.closes) {
      EXPECT_TRUE(client.Closed());
    }
    // Asked after each case, so that a server brought down by one input is reported under that
    // input's title.
    EXPECT_TRUE(server.Healthy());
  }
}

// A body that is not what its header announced, in length or in framing: nothing is
// stored, and bytes past the body are never served as a request of their own.
TEST_F(KROStoredHostileRequests, BodiesThatDisagreeWithTheirHeaderStoreNothing) {
  // The session covers both names. The second request is thus one the server could accept by
  // itself, and t_2 would turn up in the store if it were ever served.
  const std::string session = server.Session("checkin", {"s_1", "t_2"});
  // Left without the blank line that ends a header, so that each case can add its own length or
  // coding fields. X-KRO-Size stays 5 throughout, and the bodies are measured against it.
  const std::string head =
      "PUT /stores/S1/streams/s_1 HTTP/1.1\r\nHost: x\r\nAuthorization: " + session +
      "\r\nX-KRO-Size: 5\r\n";
  // A whole request in its own right, appended after a body to see whether the leftover bytes are
  // taken for the next request.
  const std::string smuggled = Request("PUT", "/stores/S1/streams/t_2",
                                       {{"Authorization", session}, {"X-KRO-Size", "3"}}, "xyz");
  const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  // Ten megabytes of zeros deflate to a few kilobytes: a body that inflates far past
  // its size.
  const std::string bomb = [] {
    const std::string zeros(10 << 20, '\0');
    // compress2 uses size both ways: it goes in as the room in out and comes back as the bytes
    // written. Hence the buffer starts at the worst-case bound and is cut to the real length
    // afterwards. Without the cut, the Content-Length built from bomb.size() would count padding
    // too.
    uLongf size = compressBound(static_cast<uLong>(zeros.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uLong>(zeros.size()), 9);
    out.resize(size);
    return out;
  }();
  struct Case {
    const char* title;
    std::string bytes;
    // Closes the sending side after the bytes, so that the server sees the end of the input where
    // a body or chunk is still incomplete instead of waiting for the rest.
    bool endSending;
    std::set<int> statuses;  // 0: closed without an answer
  };
  // Chunk sizes are hexadecimal, so "a" announces ten bytes against a stream size of 5, and "3"
  // falls short of it. "7fffffffffffffff" is the largest signed 64-bit number, valid as a size but
  // never filled, while the row of f's does not fit 64 bits at all. Where a second request follows
  // a body of exactly the right length, even the first upload must fail with 400.
  const Case cases[] = {
      {"shorter, then the end", head + "Content-Length: 5\r\n\r\nabc", true, {0, 400}},
      {"longer, carrying a second request",
       head + "Content-Length: 5\r\n\r\nabcde" + smuggled,
       false,
       {400}},
      {"length and chunked together",
       head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
       false,
       {400}},
      {"chunked after another coding",
       head + "Transfer-Encoding: chunked, chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n",
       false,
       {400, 0}},
      {"a deflated body inflating past its size",
       head + "Content-Encoding: deflate\r\nContent-Length: " + std::to_string(bomb.size()) +
           "\r\n\r\n" + bomb,
       false,
       {400}},
      {"chunks longer than the size", chunked + "a\r\nabcdefghij\r\n0\r\n\r\n", false, {400}},
      {"chunks shorter than the size", chunked + "3\r\nabc\r\n0\r\n\r\n", false, {400}},
      {"chunks, then a second request",
       chunked + "5\r\nabcde\r\n0\r\n\r\n" + smuggled,
       false,
       {400}},
      {"a chunk size that is no number", chunked + "zz\r\nabcde\r\n0\r\n\r\n", false, {400, 0}},
      {"a negative chunk size", chunked + "-5\r\nabcde\r\n0\r\n\r\n", false, {400, 0}},
      {"an overflowing chunk size",
       chunked + "fffffffffffffffffffff\r\nabcde\r\n0\r\n\r\n",
       false,
       {400, 0}},
      {"a chunk size in C", chunked + "0x5\r\nabcde\r\n0\r\n\r\n", false, {400, 0}},
      {"an empty chunk size", chunked + "\r\nabcde\r\n0\r\n\r\n", false, {400, 0}},
      {"a chunk not ended by CRLF", chunked + "5\r\nabcdeXX0\r\n\r\n", false, {400, 0}},
      {"a chunk larger than what comes", chunked + "7fffffffffffffff\r\nabcde", true, {400, 0}},
      {"no last chunk", chunked + "5\r\nabcde\r\n", true, {400, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RawClient client(server.port);
    client.Send(c.bytes);
    if (c.endSending) client.EndSending();
    const Response answer = client.Read();
    EXPECT_EQ(1u, c.statuses.count(answer.status)) << answer.status << " " << answer.body;
    // Only the cases that carry the second request are checked here. One answer has been read by
    // now, so a close without further bytes shows that the second request got none.
    if (c.bytes.find(smuggled) != std::string::npos) {
      EXPECT_TRUE(client.Closed()) << "no answer to the second request";
    }
    const auto stored = server.Stored();
    EXPECT_TRUE(stored.empty()) << testing::PrintToString(stored);
    // Clears whatever a failing case left behind, so that the cases after it are not blamed for
    // the same stream.
    for (const std::string& name : server.Stored()) std::filesystem::remove(server.storeDir / name);
  }
  EXPECT_TRUE(server.Healthy());
}

TEST_F(KROStoredHostileRequests, RangesNoStreamHasAreRefused) {
  // Ten bytes, each the digit of its own offset: the last valid offset is 9, and a 206 body shows
  // at once which bytes were sent.
  ASSERT_EQ(200, server.Put(server.Session("checkin", {"s_1"}), "s_1", "0123456789").status);
  const std::string session = server.Session("checkout", {"s_1"});
  struct Case {
    const char* range;
    int status;
    std::string body;  // of a 206
  };
  // A well-formed range that starts at or past the end, 10, gets 416; one that cannot be read, or
  // is of a form not served (suffix, list, other unit), gets 400. The numbers are 64-bit:
  // 18446744073709551615 still parses and is merely past the end, one more is a 400. An end past
  // the stream is cut to it, so 9-18446744073709551615 yields "9", but an end too large to parse
  // is refused even when the start is valid.
  const Case cases[] = {
      {"bytes=10-", 416, ""},
      {"bytes=11-20", 416, ""},
      {"bytes=18446744073709551615-", 416, ""},
      {"bytes=18446744073709551616-", 400, ""},
      {"bytes=0-99999999999999999999", 400, ""},
      {"bytes=99999999999999999999-1", 400, ""},
      {"bytes=-5", 400, ""},
      {"bytes=-1-5", 400, ""},
      {"bytes=5-3", 400, ""},
      {"bytes=+1-2", 400, ""},
      {"bytes=0x1-2", 400, ""},
      {"bytes=1-2-3", 400, ""},
      {"bytes=", 400, ""},
      {"bytes=-", 400, ""},
      {"bytes=0-1,3-4", 400, ""},
      {"bytes=0-1, 3-4", 400, ""},
      {"bytes=10-,0-1", 400, ""},
      {"items=0-1", 400, ""},
      {"bytes=0-0", 206, "0"},
      {"bytes=9-9", 206, "9"},
      {"bytes=9-18446744073709551615", 206, "9"},
  };
  RawClient client(server.port);  // one kept-alive connection: no answer may leave it out of step
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    ASSERT_TRUE(client.Send(Request("GET", "/stores/S1/streams/s_1",
                                    {{"Authorization", session}, {"Range", c.range}}, "", false)));
    const Response answer = client.Read();
    // Fatal, unlike the checks below: the cases share one connection, and after a wrong status the
    // later answers could no longer be matched to their requests.
    ASSERT_EQ(c.status, answer.status) << answer.body;
    if (c.status == 206) {
      EXPECT_EQ(c.body, answer.body);
    } else {
      EXPECT_TRUE(answer.Json().contains("error")) << answer.body;
    }
    if (c.status == 416) {
      // A 416 carries the full length in place of a range, so that the client can ask again within
      // it.
      EXPECT_EQ("bytes */10", answer.Header("content-range"));
    }
  }
}

}  // namespace
