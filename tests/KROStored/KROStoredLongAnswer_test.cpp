// The answers of a batch commit and an adopt whose store needs long: once the work has
// run past one heartbeat interval the answer is 200 with a chunked body of blanks, sent
// while the work runs on a worker (so the io thread is free to send them), then the
// result or the error of the work; work that ends at once is answered as before.
#include <filesystem>
#include <fstream>
#include <string>

#include "KROFaultStore.h"
#include "KROStoredTestSupport.h"

namespace {

using kro_stored_test::Response;
using kro_stored_test::TestServer;

struct LongCase {
  const char* label;
  const char* fault;  // the fault store's query
  double heartbeat;   // seconds; the quick cases' is far longer than any work may take
  bool adopt;         // else a batch commit
  int status;
  bool blanks;       // the body is chunked and begins with blanks
  const char* code;  // "": the work succeeded; else its error's code
  bool stored;
};

class KROStoredLongAnswer : public testing::TestWithParam<LongCase> {
 public:
  TestServer server;
};

TEST_P(KROStoredLongAnswer, AnswersWithItsOwnStatusOrBlanksThenTheOutcome) {
  const LongCase& c = GetParam();
  kro_test::FaultStore::Register();
  server.settings["stores"][0]["backend"] =
      kro_test::FaultStore::Url(server.storeDir.string(), c.fault);
  server.settings["limits"]["heartbeatSeconds"] = c.heartbeat;
  // One io thread: it must send the blanks while the work runs elsewhere.
  server.settings["threads"] = 1;
  ASSERT_NO_FATAL_FAILURE(server.Start());
  const std::string session = server.Session("checkin", {"a_1"});
  Response answer;
  if (c.adopt) {
    std::ofstream(server.staging / "a_1.staged") << "abc";
    const nlohmann::json body = {{"path", "a_1.staged"}, {"size", 3}};
    answer = server.Ask("POST", "/stores/S1/streams/a_1/adopt", {{"Authorization", session}},
                        body.dump());
  } else {
    const std::string batch = server.Ask("POST", "/stores/S1/batches", {{"Authorization", session}})
                                  .Json()
                                  .value("batch", "");
    ASSERT_EQ(200, server.Put(session, "a_1", "abc", {{"X-KRO-Batch", batch}}).status);
    answer =
        server.Ask("POST", "/stores/S1/batches/" + batch + "/commit", {{"Authorization", session}});
  }
  EXPECT_EQ(c.status, answer.status) << answer.body;
  EXPECT_EQ(c.blanks, answer.Header("transfer-encoding") == "chunked") << answer.body;
  EXPECT_EQ(c.blanks, answer.body.starts_with(" ")) << answer.body;
  const nlohmann::json json = answer.Json();
  ASSERT_TRUE(json.is_object()) << answer.body;
  if (*c.code == '\0') {
    const nlohmann::json& info = c.adopt ? json : json["results"][0];
    EXPECT_EQ(3u, info.value("size", 0u)) << answer.body;
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", info.value("md5", "")) << answer.body;
  } else {
    EXPECT_EQ(c.code, json["error"].value("code", "")) << answer.body;
    EXPECT_THAT(json["error"].value("text", ""), testing::HasSubstr("a_1")) << answer.body;
  }
  EXPECT_EQ(c.stored, server.Stored().count("a_1") == 1);
  // The connection served the long answer whole: the next request is answered.
  EXPECT_TRUE(server.Healthy());
}

INSTANTIATE_TEST_SUITE_P(
    Work, KROStoredLongAnswer,
    testing::Values(LongCase{"slowCommit", "slow=300", 0.05, false, 200, true, "", true},
                    LongCase{"slowAdopt", "slow=300", 0.05, true, 200, true, "", true},
                    LongCase{"slowAdoptFails", "fail=adopt&slow=300", 0.05, true, 200, true,
                             "0x8003001D", false},
                    LongCase{"quickCommit", "", 30, false, 200, false, "", true},
                    LongCase{"quickAdoptFails", "fail=adopt", 30, true, 500, false, "0x8003001D",
                             false}),
    [](const testing::TestParamInfo<LongCase>& param) { return std::string(param.param.label); });

struct StopCase {
  const char* label;
  double graceSeconds;
  bool answered;  // else the connection is cut; the work still runs to its end
};

class KROStoredLongAnswerStop : public testing::TestWithParam<StopCase> {
 public:
  TestServer server;
};

TEST_P(KROStoredLongAnswerStop, AStopLetsTheWorkEndAndAnswersWithinTheGraceTime) {
  const StopCase& c = GetParam();
  kro_test::FaultStore::Register();
  server.settings["stores"][0]["backend"] =
      kro_test::FaultStore::Url(server.storeDir.string(), "slow=500");
  server.settings["limits"]["heartbeatSeconds"] = 0.05;
  server.settings["limits"]["stopGraceSeconds"] = c.graceSeconds;
  ASSERT_NO_FATAL_FAILURE(server.Start());
  const std::string session = server.Session("checkin", {"a_1"});
  const std::string batch = server.Ask("POST", "/stores/S1/batches", {{"Authorization", session}})
                                .Json()
                                .value("batch", "");
  ASSERT_EQ(200, server.Put(session, "a_1", "abc", {{"X-KRO-Batch", batch}}).status);
  kro_stored_test::RawClient client(server.port);
  client.Send(kro_stored_test::Request("POST", "/stores/S1/batches/" + batch + "/commit",
                                       {{"Authorization", session}}));
  // The first blanks: the work runs.
  ASSERT_TRUE(client.Await("\r\n\r\n"));
  server.server->Stop();
  const Response answer = client.Read();
  EXPECT_EQ(c.answered ? 200 : 0, answer.status) << answer.body;
  if (c.answered) {
    EXPECT_EQ("0x00000000", answer.Json()["results"][0].value("result", "")) << answer.body;
  }
  EXPECT_EQ(1u, server.Stored().count("a_1")) << "the work begun is never left halfway";
}

INSTANTIATE_TEST_SUITE_P(Stop, KROStoredLongAnswerStop,
                         testing::Values(StopCase{"withinGrace", 3, true},
                                         StopCase{"pastGrace", 0.1, false}),
                         [](const testing::TestParamInfo<StopCase>& param) {
                           return std::string(param.param.label);
                         });

}  // namespace
