// Hostile use of credentials and names: tickets made for something else, sessions used
// where they do not belong, and stream names that try to leave the store's folder. Each
// is refused, nothing is stored or served, and nothing on disk changes.
#include <chrono>
#include <ctime>
#include <thread>

#include "KROStoredTestSupport.h"
#include "KROZUBTicket.h"

namespace {

using kro_stored_test::kSecret;
using kro_stored_test::RawClient;
using kro_stored_test::Request;
using kro_stored_test::Response;
using kro_stored_test::TestServer;

// Whole seconds since the epoch. The tests build ticket expiries from it: Now() + 60 leaves a
// minute to use the ticket, Now() - 1 is already past.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Every path under the test's folder with its size (the request log left out, since every
// request writes to it).
std::map<std::string, std::uintmax_t> Tree(const std::filesystem::path& root) {
  // An ordered map, so two snapshots compare with == whatever order the directory iterator yields
  // the entries in.
  std::map<std::string, std::uintmax_t> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().filename() == "requests.log") continue;
    // Keys are relative to root. Directories are entered with size 0, so a folder that appears or
    // goes shows up too. Only names and sizes are recorded: a file rewritten with as many bytes
    // looks the same here, and a test that cares must read the content itself.
    tree[entry.path().lexically_relative(root).string()] =
        entry.is_regular_file() ? entry.file_size() : 0;
  }
  return tree;
}

// A server with a second store "S2" beside S1, signed with the same secret, so that only
// the store's name and action URL tell their tickets apart.
struct KROStoredHostileAccess : testing::Test {
  void SetUp() override {
    std::filesystem::create_directories(otherDir);
    server.settings["stores"].push_back({{"name", "S2"},
                                         {"backend", "file://" + otherDir.string()},
                                         {"secretEnv", "KRO_STORE_SECRET_S1"}});
    // Short, so that the 600 ms sleep in the sessions test outlasts it. The other steps must not
    // leave a session unused for that long, or an expected 403 or 404 becomes a 401.
    server.settings["limits"]["sessionIdleSeconds"] = 0.4;
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
    // server that did not start.
    ASSERT_NO_FATAL_FAILURE(server.Start());
    host = std::string("Bearer ws1:") + kro_stored_test::kToken;
  }
  // Issues a ticket for "s_1" directly, without asking the server, so that a test can vary the
  // store, secret, action URL, operation and expiry one at a time, including combinations meant to
  // be refused.
  std::string Signed(const std::string& store, const std::string& secret,
                     const std::string& actionUrl, KROZUBOperation operation,
                     std::int64_t expires) const {
    return KROZUBTicket::Issue(KROUnicodeString(store), secret, KROUnicodeString(actionUrl),
                               operation, {KROUnicodeString("s_1")}, expires)
        .str();
  }
  // Goes the whole way over HTTP: the host credential buys a ticket, then the ticket, sent as the
  // body with no Authorization field, buys a session. If either answer lacks its field, the
  // default "" is used and the result is a bare "Bearer " that names no session.
  std::string SessionOn(const std::string& store, const std::string& operation) {
    const nlohmann::json body = {{"operation", operation}, {"names", {"s_1"}}};
    const std::string ticket =
        server.Ask("POST", "/stores/" + store + "/tickets", {{"Authorization", host}}, body.dump())
            .Json()
            .value("ticket", "");
    return "Bearer " + server.Ask("POST", "/stores/" + store + "/sessions", {}, ticket)
                           .Json()
                           .value("session", "");
  }

  TestServer server;
  // Must stay declared after server: members are initialized in order of declaration, and this one
  // reads server.root.
  std::filesystem::path otherDir = server.root.path() / "s2";
  std::string host;
};

TEST_F(KROStoredHostileAccess, TicketsForSomethingElseOpenNoSession) {
  const std::string url = server.Url();
  const std::string otherUrl = server.server->Url() + "/stores/S2";
  const KROZUBOperation in = KROZUBOperation::Checkin;
  struct Case {
    const char* title;
    std::string ticket;
    int status;
  };
  // One character a quarter of the way in is replaced: 'A' becomes 'B' and anything else becomes
  // 'A', so the ticket is sure to differ while its length stays the same.
  std::string tampered = Signed("S1", kSecret, url, KROZUBOperation::Checkout, Now() + 60);
  tampered[tampered.size() / 4] = tampered[tampered.size() / 4] == 'A' ? 'B' : 'A';
  std::string otherMac = Signed("S1", kSecret, url, in, Now() + 60);
  otherMac =
      otherMac.substr(0, otherMac.rfind('.')) +
      Signed("S1", kSecret, url, KROZUBOperation::Checkout, Now() + 60).substr(otherMac.rfind('.'));
  // The first row is the control: everything matches and a session opens with 201. It shows that
  // the 403 of the rows signed with the same secret and URL comes from what they change, not from
  // a mistake in how the test builds tickets.
  const Case cases[] = {
      {"signed right", Signed("S1", kSecret, url, in, Now() + 60), 201},
      {"for another store", Signed("S2", kSecret, otherUrl, in, Now() + 60), 403},
      {"naming another store", Signed("S2", kSecret, url, in, Now() + 60), 403},
      {"for another action URL",
       Signed("S1", kSecret, "http://127.0.0.1:1/stores/S1", in, Now() + 60), 403},
      {"expired", Signed("S1", kSecret, url, in, Now() - 1), 403},
      {"signed with another secret", Signed("S1", "guessed-secret", url, in, Now() + 60), 403},
      {"payload changed", tampered, 403},
      {"another ticket's MAC", otherMac, 403},
      {"MAC cut off", otherMac.substr(0, otherMac.rfind('.')), 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // An empty ticket would be refused for being empty and prove nothing about the case in the
    // title.
    ASSERT_FALSE(c.ticket.empty());
    const Response answer = server.Ask("POST", "/stores/S1/sessions", {}, c.ticket);
    EXPECT_EQ(c.status, answer.status) << answer.body;
    // The session must be there exactly when the status is 201, so a refusal that still hands one
    // out fails too.
    EXPECT_EQ(c.status == 201, answer.Json().contains("session"));
    // The answer must not repeat the ticket, whether it was accepted or refused.
    EXPECT_EQ(std::string::npos, answer.body.find(c.ticket));
  }
  // An expired ticket the server issued itself: the asked expiry is in the past.
  const nlohmann::json past = {{"operation", "checkin"}, {"names", {"s_1"}}, {"expires", 1}};
  // An expiry of 1 is one second into 1970 on the scale Now() uses.
  const std::string issued =
      server.Ask("POST", "/stores/S1/tickets", {{"Authorization", host}}, past.dump())
          .Json()
          .value("ticket", "");
  EXPECT_EQ(403, server.Ask("POST", "/stores/S1/sessions", {}, issued).status);
}

// The host credential is valid throughout, so a 400 is about the body alone. The bodies go from
// missing or wrongly typed fields, through names and operations that are not allowed, to JSON that
// is no object, lacks its closing brace or is empty. The expiry 1e300 is a valid JSON number but
// far above the largest 64-bit integer, about 9.2e18, so it cannot simply be converted.
TEST_F(KROStoredHostileAccess, MalformedTicketRequestsGetNoTicket) {
  const char* bodies[] = {
      R"({"operation":"checkin"})",
      R"({"operation":"checkin","names":"s_1"})",
      R"({"operation":"checkin","names":[1]})",
      R"({"operation":"checkin","names":[null]})",
      R"({"operation":"checkin","names":["../s_1"]})",
      R"({"operation":"checkin","names":[".meta"]})",
      R"({"operation":"admin","names":["s_1"]})",
      R"({"operation":["checkin"],"names":["s_1"]})",
      R"({"operation":"checkin","names":["s_1"],"expires":"never"})",
      R"({"operation":"checkin","names":["s_1"],"expires":1e300})",
      R"(["checkin",["s_1"]])",
      R"({"operation":"checkin","names":["s_1"])",
      "",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const Response answer =
        server.Ask("POST", "/stores/S1/tickets", {{"Authorization", host}}, body);
    EXPECT_EQ(400, answer.status) << answer.body;
    EXPECT_FALSE(answer.Json().contains("ticket"));
  }
  EXPECT_TRUE(server.Healthy());
}

// A session used for another store, stream or operation than its ticket's: refused, and
// nothing is stored in either store, served from it or removed.
TEST_F(KROStoredHostileAccess, SessionsServeOnlyTheirOwnStoreStreamsAndOperation) {
  // The stored text doubles as a marker: the loop below looks for it in the answers, as it does
  // for the 10 bytes put in S2. S1 gets no "s_1", which the check after the loop relies on.
  ASSERT_EQ(200, server.Put(server.Session("checkin", {"t_2"}), "t_2", "secret t_2").status);
  const std::string inS2 = SessionOn("S2", "checkin");
  ASSERT_EQ(200, server
                     .Ask("PUT", "/stores/S2/streams/s_1",
                          {{"Authorization", inS2}, {"X-KRO-Size", "10"}}, "S2's bytes")
                     .status);
  // Taken after both legitimate puts, so that any difference at the end comes from the requests
  // that should have been refused.
  const auto before = Tree(server.root.path());
  const std::string in = server.Session("checkin", {"s_1"});
  const std::string out = server.Session("checkout", {"s_1"});
  const std::string rm = server.Session("remove", {"s_1"});
  struct Case {
    const char* title;
    std::string method;
    std::string target;
    std::string session;
    std::string body;
    int status;  // 401: no session this store knows
  };
  // A 403 means the store knows the session but its ticket does not cover the stream or operation;
  // a 401 means the credential is no session of that store. So the check-in session gets 403 for
  // "t_2" in S1 but 401 for "s_1" in S2, although its ticket names "s_1". Reading "s_1" in S1 with
  // it gives 403, not 404, though no such stream exists: the right is checked first.
  const Case cases[] = {
      {"put of a stream not in the ticket", "PUT", "/stores/S1/streams/t_2", in, "xx", 403},
      {"get of a stream not in the ticket", "GET", "/stores/S1/streams/t_2", out, "", 403},
      {"put with a checkout session", "PUT", "/stores/S1/streams/s_1", out, "xx", 403},
      {"get with a check-in session", "GET", "/stores/S1/streams/s_1", in, "", 403},
      {"put in another store", "PUT", "/stores/S2/streams/s_1", in, "xx", 401},
      {"get from another store", "GET", "/stores/S2/streams/s_1", out, "", 401},
      {"stat in another store", "POST", "/stores/S2/stat", out, R"({"names":["s_1"]})", 401},
      {"batch in another store", "POST", "/stores/S2/batches", in, "", 401},
      {"adopt into another store", "POST", "/stores/S2/streams/s_1/adopt", in,
       R"({"path":"x","size":1})", 401},
      {"host credential for a put", "PUT", "/stores/S1/streams/s_1", host, "xx", 401},
      {"host credential for a get", "GET", "/stores/S1/streams/t_2", host, "", 401},
      {"remove with a check-in session", "DELETE", "/stores/S1/streams/t_2", in, "", 403},
      {"remove with a checkout session", "DELETE", "/stores/S1/streams/s_1", out, "", 403},
      {"remove of a stream not in the ticket", "DELETE", "/stores/S1/streams/t_2", rm, "", 403},
      {"remove in another store", "DELETE", "/stores/S2/streams/s_1", rm, "", 401},
      {"put with a removal session", "PUT", "/stores/S1/streams/s_1", rm, "xx", 403},
      {"get with a removal session", "GET", "/stores/S1/streams/s_1", rm, "", 403},
      {"host credential for a remove", "DELETE", "/stores/S1/streams/t_2", host, "", 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::map<std::string, std::string> fields = {{"Authorization", c.session}};
    // The declared size matches the body, "2" for "xx", so that a put cannot be refused for its
    // size instead of its session.
    if (c.method == "PUT") fields["X-KRO-Size"] = std::to_string(c.body.size());
    const Response answer = server.Ask(c.method, c.target, fields, c.body);
    EXPECT_EQ(c.status, answer.status) << answer.body;
    EXPECT_EQ(std::string::npos, answer.body.find("secret t_2"));
    EXPECT_EQ(std::string::npos, answer.body.find("S2's bytes"));
  }
  // Ending a session at another store's address leaves it alive where it belongs.
  EXPECT_EQ(204, server.Ask("DELETE", "/stores/S2/sessions/" + out.substr(7), {}).status);
  // 404 is the proof of life: "s_1" was never stored in S1, so a session still known gets "not
  // found", while an ended one would get 401.
  const Response kept = server.Ask("GET", "/stores/S1/streams/s_1", {{"Authorization", out}});
  EXPECT_EQ(404, kept.status) << "the session still reads its store: " << kept.body;
  EXPECT_EQ(before, Tree(server.root.path()));
  // A session left idle past its limit is gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // The same request got 404 above; only the 600 ms of idling, past the limit of 0.4 s, turns it
  // into 401.
  EXPECT_EQ(401, server.Ask("GET", "/stores/S1/streams/s_1", {{"Authorization", out}}).status);
}

// Names that try to reach outside the store's folder, or its bookkeeping, whichever way
// they are spelled: refused for a put, a get and an adoption, and no file anywhere under
// the test's folder appears, changes or goes.
TEST_F(KROStoredHostileAccess, StreamNamesCannotLeaveTheStoresFolder) {
  // Both files are written by temporaries that close at the end of their statement, so their bytes
  // are on disk before the snapshot. "staged" is 6 bytes, the size the adoptions below declare,
  // which leaves the stream name as the reason to refuse them.
  std::filesystem::create_directories(server.staging / "lfst");
  std::ofstream(server.staging / "lfst" / "big") << "staged";
  std::ofstream(server.root.path() / "outside") << "outside";
  ASSERT_EQ(200, server.Put(server.Session("checkin", {"s_1"}), "s_1", "abc").status);
  const auto before = Tree(server.root.path());
  const std::string in = server.Session("checkin", {"s_1"});
  const std::string out = server.Session("checkout", {"s_1"});
  // Among the spellings are dot segments with some or all dots escaped, escaped slashes and
  // backslashes, NUL bytes, and overlong UTF-8, where %c0%ae stands for a dot and %c0%af for a
  // slash. Others are names with a leading dot, a trailing space or a newline, and broken escapes.
  // "%252e%252e" turns into ".." only if it is decoded twice.
  const char* names[] = {
      "..",           "%2e%2e",       "%2E%2e",
      ".%2e",         "..%2Foutside", "%2e%2e%2foutside",
      "a%2Fb",        "%2F",          "%2Fetc%2Fpasswd",
      "..%5Coutside", "a%00b",        "s_1%00",
      "%00",          "%c0%ae%c0%ae", "%c0%afoutside",
      "%e0%80%ae",    "%ff",          ".meta",
      ".hidden",      "%2emeta",      ".s_1",
      "s_1%20",       "s%0a_1",       "%",
      "%2",           "%zz",          "%252e%252e",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string stream = std::string("/stores/S1/streams/") + name;
    const int put =
        server.Ask("PUT", stream, {{"Authorization", in}, {"X-KRO-Size", "7"}}, "touched").status;
    // Which of the three it is depends on where the name is stopped. A 401 fails as well, since it
    // would mean the session had lapsed and the name was never judged.
    EXPECT_TRUE(put == 400 || put == 403 || put == 404) << put;
    const Response get = server.Ask("GET", stream, {{"Authorization", out}});
    EXPECT_TRUE(get.status == 400 || get.status == 403 || get.status == 404) << get.status;
    // The word is both the content of the bait file and part of some names, so the answer may
    // neither serve the file nor repeat such a name.
    EXPECT_EQ(std::string::npos, get.body.find("outside"));
    const int adopt = server
                          .Ask("POST", stream + "/adopt", {{"Authorization", in}},
                               R"({"path":"lfst/big","size":6})")
                          .status;
    EXPECT_TRUE(adopt == 400 || adopt == 403 || adopt == 404) << adopt;
  }
  // Paths with more segments than a stream's, and store names that climb.
  const char* targets[] = {
      "/stores/S1/streams/../outside", "/stores/S1/streams/a/b",
      "/stores/S1/streams/./s_1",      "/stores/../stores/S1/streams/s_1",
      "/stores/%2e%2e/streams/s_1",    "/stores/S1%2F..%2FS2/streams/s_1",
      "/stores/S1/streams//s_1",       "/stores/S1/streams/s_1/",
  };
  // Some of these lead back to "s_1" once dot segments or doubled slashes are folded, a stream
  // this session may write. A server that folded them would accept the put, and "s_1" would grow
  // from 3 to 7 bytes in the comparison below.
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    const int put =
        server.Ask("PUT", target, {{"Authorization", in}, {"X-KRO-Size", "7"}}, "touched").status;
    EXPECT_TRUE(put == 400 || put == 403 || put == 404) << put;
  }
  EXPECT_EQ(before, Tree(server.root.path()));
  // Read back because "touched" and "outside" are both 7 bytes long: an overwrite would leave the
  // size, and so the snapshot, unchanged.
  EXPECT_EQ("outside", kro_test::ReadFile(server.root.path() / "outside"));
  EXPECT_TRUE(server.Healthy());
}

}  // namespace
