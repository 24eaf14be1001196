// Who may do what: host credentials for tickets and stat, tickets for sessions, sessions
// for the streams; and the health check.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <thread>

#include "KROResultText.h"
#include "KROStoredTestSupport.h"

namespace {

using kro_stored_test::kToken;
using kro_stored_test::Response;
using kro_stored_test::TestServer;
using testing::HasSubstr;
using testing::Not;

// A new server is started for each test, so no stream or session carries over. The wrapper in
// SetUp is needed because a fatal failure inside Start leaves only Start itself.
struct KROStoredAccess : testing::Test {
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(server.Start()); }
  TestServer server;
};

TEST_F(KROStoredAccess, HealthAnswersWithoutCredential) {
  const Response answer = server.Ask("GET", "/health", {});
  EXPECT_EQ(200, answer.status);
  EXPECT_EQ("ok", answer.Json().value("status", ""));
}

TEST_F(KROStoredAccess, TicketsNeedAKnownUnrevokedHostCredential) {
  struct Case {
    const char* title;
    const char* authorization;  // null: none
    int status;
    const char* text;
  };
  // Must outlive the table, which keeps only a pointer to its characters.
  const std::string good = std::string("Bearer ws1:") + kToken;
  const Case cases[] = {
      {"good", good.c_str(), 200, ""},
      {"missing", nullptr, 401, "no host credential"},
      {"unknown host", "Bearer ws9:whatever", 401, "not known"},
      {"wrong token", "Bearer ws1:wrong-token", 401, "not known"},
      {"revoked", "Bearer old:old-token", 401, "revoked"},
      {"not bearer", "Basic d3MxOnRva2Vu", 401, "malformed"},
  };
  // The body is valid in every case, so the credential alone decides the answer.
  const std::string body = R"({"operation":"checkin","names":["a_1"]})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::map<std::string, std::string> fields;
    // The missing case sends no Authorization field at all, which is not the same as sending an
    // empty one.
    if (c.authorization) fields["Authorization"] = c.authorization;
    const Response answer = server.Ask("POST", "/stores/S1/tickets", fields, body);
    EXPECT_EQ(c.status, answer.status);
    if (c.status == 200) {
      EXPECT_FALSE(answer.Json().value("ticket", "").empty());
      continue;
    }
    const auto error = answer.Json()["error"];
    // All refusals share one code and one name; only the text tells them apart. An unknown host
    // and a wrong token get the same text, so the answer does not reveal which hosts exist.
    EXPECT_EQ("KRO_E_ZUB_AUTHENTICATION", error.value("name", ""));
    EXPECT_EQ("0x80040207", error.value("code", ""));
    EXPECT_THAT(error.value("text", ""), HasSubstr(c.text));
    // The credentials wrong-token and old-token both contain this word, so an answer that repeated
    // them would be caught.
    EXPECT_THAT(answer.body, Not(HasSubstr("token")));
  }
}

TEST_F(KROStoredAccess, TicketExpiryIsCappedToTheServersLifetime) {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  // Asks for ten days, far more than the server grants. The limit is read from the session opened
  // with the ticket, with five seconds to spare for the time between the clock reading and the
  // issue. With now = 1000, the ticket asks for 865000 and the session may last until 4605 at
  // most.
  const nlohmann::json asked = {
      {"operation", "checkout"}, {"names", {"a_1"}}, {"expires", now + 10 * 86400}};
  const Response ticket =
      server.Ask("POST", "/stores/S1/tickets",
                 {{"Authorization", std::string("Bearer ws1:") + kToken}}, asked.dump());
  const Response session =
      server.Ask("POST", "/stores/S1/sessions", {}, ticket.Json().value("ticket", ""));
  ASSERT_EQ(201, session.status) << session.body;
  EXPECT_LE(session.Json().value("expires", std::int64_t{0}), now + 3600 + 5);
}

TEST_F(KROStoredAccess, SessionsComeOnlyForValidTickets) {
  std::string forged = server.Ticket("checkin", {"a_1"});
  // Changes the last character to one that is sure to differ: a becomes b, and anything else
  // becomes a. The rest of the ticket stays as issued.
  forged.back() = forged.back() == 'a' ? 'b' : 'a';
  struct Case {
    const char* title;
    std::string ticket;
    int status;
  };
  const Case cases[] = {
      {"issued here", server.Ticket("checkin", {"a_1"}), 201},
      {"forged", forged, 403},
      {"garbage", "not-a-ticket", 403},
      {"empty", "", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Response answer = server.Ask("POST", "/stores/S1/sessions", {}, c.ticket);
    EXPECT_EQ(c.status, answer.status) << answer.body;
    if (c.status == 201) {
      EXPECT_THAT(answer.Json().value("session", ""), testing::MatchesRegex("S\\.[0-9a-f]{64}"));
    } else if (!c.ticket.empty()) {
      // A refused ticket must not be repeated in the answer. The empty one is left out because
      // every text contains the empty string.
      EXPECT_THAT(answer.body, Not(HasSubstr(c.ticket)));
    }
  }
}

TEST_F(KROStoredAccess, AnEndedSessionOpensNothing) {
  const std::string session = server.Session("checkin", {"a_1"});
  ASSERT_EQ(200, server.Put(session, "a_1", "abc").status);
  // The session string is a whole Authorization value. Cutting off the seven characters of "Bearer
  // " leaves the bare id that the DELETE target needs.
  const std::string id = session.substr(7);
  EXPECT_EQ(204, server.Ask("DELETE", "/stores/S1/sessions/" + id, {}).status);
  EXPECT_EQ(204, server.Ask("DELETE", "/stores/S1/sessions/" + id, {}).status) << "unknown: 204";
  EXPECT_EQ(401, server.Put(session, "a_1", "abc").status);
}

// Uses no fixture because the idle limit has to be set before Start, and the fixture would already
// have started its server.
TEST(KROStoredSessionLife, ASessionIdleTooLongEnds) {
  TestServer server;
  server.settings["limits"]["sessionIdleSeconds"] = 0.2;
  ASSERT_NO_FATAL_FAILURE(server.Start());
  const std::string session = server.Session("checkin", {"a_1"});
  EXPECT_EQ(200, server.Put(session, "a_1", "abc").status) << "each use restarts the idle time";
  // 300 milliseconds is longer than the idle limit of 0.2 seconds, counted from the put above.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(401, server.Put(session, "a_1", "abc").status);
}

TEST_F(KROStoredAccess, StatAnswersEveryNameInOrderForAHostOrASession) {
  ASSERT_EQ(200, server.Put(server.Session("checkin", {"b_2"}), "b_2", "hello").status);
  // Mixes a missing name, a stored one and two that are not names. Bad names get a result of their
  // own and do not fail the request, so the status is still 200.
  const std::string body = R"({"names":["zz_9","b_2","..",""]})";
  // The session covers only b_2 but gets the same four entries as the host: a stat is not limited
  // to the names of its session.
  for (const std::string& credential :
       {std::string("Bearer ws1:") + kToken, server.Session("checkout", {"b_2"})}) {
    const Response answer =
        server.Ask("POST", "/stores/S1/stat", {{"Authorization", credential}}, body);
    ASSERT_EQ(200, answer.status) << answer.body;
    const nlohmann::json entries = answer.Json()["entries"];
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ("0x80030002", entries[0].value("result", "")) << "missing";
    EXPECT_EQ("0x00000000", entries[1].value("result", ""));
    EXPECT_EQ(5u, entries[1].value("size", 0u));
    EXPECT_EQ("5d41402abc4b2a76b9719d911017c592", entries[1].value("md5", ""));
    EXPECT_EQ("0x80070057", entries[2].value("result", "")) << "not a name";
    EXPECT_EQ("0x80070057", entries[3].value("result", ""));
  }
  EXPECT_EQ(401, server.Ask("POST", "/stores/S1/stat", {}, body).status);
}

TEST_F(KROStoredAccess, AStatOfALongListAnswersEveryNameInOrderAcrossItsSlices) {
  const std::string session = server.Session("checkin", {"a_1", "b_2", "d_4"});
  // Stores each name as its own content, so every stream has 3 bytes but a different MD5, and
  // answers mixed up between names would show.
  for (const char* name : {"a_1", "b_2", "d_4"}) {
    ASSERT_EQ(200, server.Put(session, name, name).status);
  }
  // Removes only the record and leaves the bytes, so the stream has to be reported as damaged and
  // not as missing.
  std::filesystem::remove(server.storeDir / ".meta" / "d_4.json");
  struct Case {
    const char* name;
    HRESULT result;
    const char* md5;  // of the stored bytes, which are the name
  };
  const Case kinds[] = {
      {"a_1", S_OK, "027c3429f98f7c39bab027549e1b9c7b"},
      {"b_2", S_OK, "738f96a4cb37df3457c637024d23a488"},
      {"zz_9", STG_E_FILENOTFOUND, nullptr},
      {"..", E_INVALIDARG, nullptr},
      {"a/b", E_INVALIDARG, nullptr},
      {"d_4", KRO_E_ZUB_STREAM_DAMAGED, nullptr},  // its record is gone
  };
  // Long enough for several slices; the kinds fall on every position of a slice.
  nlohmann::json names = nlohmann::json::array();
  // Six kinds repeat over 700 names, so the kind of an entry follows from its index: entry 601 has
  // 601 % 6 = 1 and must be b_2. Repeated names each get their own entry.
  for (std::size_t i = 0; i < 700; ++i) names.push_back(kinds[i % std::size(kinds)].name);
  const Response answer = server.Ask("POST", "/stores/S1/stat",
                                     {{"Authorization", std::string("Bearer ws1:") + kToken}},
                                     nlohmann::json{{"names", names}}.dump());
  ASSERT_EQ(200, answer.status) << answer.body;
  const nlohmann::json entries = answer.Json()["entries"];
  ASSERT_EQ(names.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Case& c = kinds[i % std::size(kinds)];
    const nlohmann::json& entry = entries[i];
    // Stops at the first wrong name, since a shifted list would make all later comparisons
    // meaningless.
    ASSERT_EQ(c.name, entry.value("name", "")) << "entry " << i;
    EXPECT_EQ(KROHexCode(c.result), entry.value("result", "")) << "entry " << i;
    // Entries without a stored stream may leave out md5 and size; the defaults then read as an
    // empty string and 0.
    EXPECT_EQ(c.md5 ? c.md5 : "", entry.value("md5", "")) << "entry " << i;
    EXPECT_EQ(c.md5 ? 3u : 0u, entry.value("size", 0u)) << "entry " << i;
  }
}

// No credential is sent, yet none of the answers is 401, so the target is judged first. An unknown
// store or path gives 404, a known target with the wrong method 405. A bad percent escape, a query
// or an empty path segment gives 400.
TEST_F(KROStoredAccess, TargetsTheServerDoesNotServe) {
  struct Case {
    const char* method;
    const char* target;
    int status;
  };
  const Case cases[] = {
      {"GET", "/stores/S9/streams/a_1", 404},  {"GET", "/nothing", 404},
      {"GET", "/stores/S1/streams/a%zz", 400}, {"GET", "/stores/S1/streams/a?x=1", 400},
      {"PATCH", "/stores/S1/stat", 405},       {"GET", "/stores/S1//a", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Response answer = server.Ask(c.method, c.target, {});
    EXPECT_EQ(c.status, answer.status);
    EXPECT_TRUE(answer.Json().contains("error")) << answer.body;
  }
}

TEST_F(KROStoredAccess, TheLogHoldsOneLinePerRequestAndNoSecret) {
  const std::string session = server.Session("checkin", {"a_1"});
  ASSERT_EQ(200, server.Put(session, "a_1", "abc").status);
  // The server is stopped before the log is read, so no request can still be adding a line.
  server.server->Stop();
  const std::string log = kro_test::ReadFile(server.root.path() / "requests.log");
  EXPECT_THAT(log, HasSubstr(R"("operation":"put")"));
  EXPECT_THAT(log, HasSubstr(R"("stream":"a_1")"));
  // Looks for the bare session id, so it would be found with or without "Bearer " in front.
  EXPECT_THAT(log, Not(HasSubstr(session.substr(7))));
  EXPECT_THAT(log, Not(HasSubstr(kToken)));
  EXPECT_THAT(log, Not(HasSubstr(kro_stored_test::kSecret)));
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // With exceptions turned off, a line that is not JSON gives a discarded value, which is no
    // object. The check then fails and shows the line instead of throwing.
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(parsed.is_object() && parsed.contains("time")) << line;
  }
}

}  // namespace
