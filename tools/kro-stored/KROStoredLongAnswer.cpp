#include "KROStoredLongAnswer.h"

#include <chrono>
#include <string_view>

#include "KROExceptionResult.h"
#include "KROResultText.h"
#include "KROStoredReply.h"
#include "KROStoredWorkerJob.h"

using namespace kro_stored;
using boost::asio::awaitable;

namespace {
// What one heartbeat sends. A client's low-speed limit of 1 byte/s is checked by libcurl
// against an average over a few seconds in whole bytes per second: one blank a second
// would round down to 0 now and then, a few keep it clear above.
constexpr std::string_view kBeat = "        ";
}  // namespace

KROStoredLongAnswer::Outcome KROStoredLongAnswer::Outcome::Success(unsigned status,
                                                                   const nlohmann::json& body) {
  return {S_OK, status, KROStoredReply::Dump(body)};
}

KROStoredLongAnswer::Outcome KROStoredLongAnswer::Outcome::Failure(HRESULT hr,
                                                                   const std::string& text) {
  return {hr, KROStoredReply::StatusOf(hr), KROStoredReply::ErrorBody(hr, text)};
}

awaitable<HRESULT> KROStoredLongAnswer::Run(KROStoredContext& context, KROStoredExchange& exchange,
                                            const std::string& what,
                                            std::function<Outcome()> work) {
  const net::any_io_executor executor = co_await net::this_coro::executor;
  // Held by the job too: work begun runs to its end whatever becomes of this coroutine.
  const auto outcome = std::make_shared<Outcome>();
  KROStoredWorkerJob job(context.workers, executor, [outcome, what, work = std::move(work)] {
    try {
      *outcome = work();
    } catch (...) {
      const HRESULT hr = KROResultFromCaughtException();
      *outcome = Outcome::Failure(hr, KRODescribeFailure(what, hr));
    }
  });
  const auto interval = std::chrono::duration_cast<net::steady_timer::duration>(
      std::chrono::duration<double>(context.settings.limits.heartbeatSeconds));
  // Once done, the outcome is the job's, or the reason it never ran.
  const auto finish = [&] {
    const HRESULT ran = job.Ran();
    if (FAILED(ran)) {
      *outcome = Outcome::Failure(
          ran,
          what + (ran == E_OUTOFMEMORY ? ": out of memory" : ": the store server is stopping"));
    }
  };
  if (co_await job.WaitFor(interval)) {
    finish();
    KROStoredExchange::Answer answer{static_cast<http::status>(outcome->status), 11};
    answer.set(http::field::content_type, "application/json");
    answer.body() = std::move(outcome->body);
    const HRESULT sent = co_await exchange.Send(answer);
    co_return FAILED(sent) ? sent : outcome->hr;
  }
  KROStoredExchange::Head head;
  head.result(http::status::ok);
  head.set(http::field::content_type, "application/json");
  HRESULT sent = co_await exchange.SendChunkedHead(head);
  if (SUCCEEDED(sent)) sent = co_await exchange.SendBody(kBeat.data(), kBeat.size());
  // Once a write failed the client is gone; the work goes on to its end all the same.
  while (!co_await job.WaitFor(interval)) {
    if (SUCCEEDED(sent)) sent = co_await exchange.SendBody(kBeat.data(), kBeat.size());
  }
  finish();
  if (SUCCEEDED(sent))
    sent = co_await exchange.SendBody(outcome->body.data(), outcome->body.size());
  if (SUCCEEDED(sent)) sent = co_await exchange.EndBody();
  co_return FAILED(sent) ? sent : outcome->hr;
}
