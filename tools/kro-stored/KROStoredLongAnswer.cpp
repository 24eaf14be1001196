#include "KROStoredLongAnswer.h"

#include <chrono>
#include <exception>
#include <memory>
#include <string_view>

#include "KROExceptionResult.h"
#include "KROResultText.h"
#include "KROStoredReply.h"

using namespace kro_stored;
using boost::asio::awaitable;

namespace {
// What one heartbeat sends. A client's low-speed limit of 1 byte/s is checked by libcurl
// against an average over a few seconds in whole bytes per second: one blank a second
// would round down to 0 now and then, a few keep it clear above.
constexpr std::string_view kBeat = "        ";

// Shared by the request's coroutine and the one that waits for the workers; both run
// on the request's io thread, so done and outcome need no lock.
struct Wait {
  explicit Wait(const net::any_io_executor& executor) : tick(executor) {}

  net::steady_timer tick;
  bool done = false;
  KROStoredLongAnswer::Outcome outcome;
};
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
  const auto wait = std::make_shared<Wait>(executor);
  net::co_spawn(
      executor,
      [&context, wait, what, work = std::move(work)]() -> awaitable<void> {
        Outcome outcome;
        // Named, not a temporary of the co_await: g++ 12 may destroy such a temporary twice.
        std::function<void(std::size_t)> job = [&](std::size_t) {
          try {
            outcome = work();
          } catch (...) {
            const HRESULT hr = KROResultFromCaughtException();
            outcome = Outcome::Failure(hr, KRODescribeFailure(what, hr));
          }
        };
        const HRESULT ran = co_await context.workers.ForEach(1, std::move(job));
        wait->outcome = FAILED(ran) ? Outcome::Failure(ran, what + ": the store server is stopping")
                                    : std::move(outcome);
      },
      [wait, what](std::exception_ptr failed) {
        // Not one runner could be queued (no memory): the work never began.
        if (failed) wait->outcome = Outcome::Failure(E_OUTOFMEMORY, what + ": out of memory");
        wait->done = true;
        wait->tick.cancel();
      });
  const auto interval = std::chrono::duration_cast<net::steady_timer::duration>(
      std::chrono::duration<double>(context.settings.limits.heartbeatSeconds));
  const auto sleep = [&]() -> awaitable<void> {
    if (wait->done) co_return;
    boost::system::error_code ignored;
    wait->tick.expires_after(interval);
    co_await wait->tick.async_wait(net::redirect_error(net::use_awaitable, ignored));
  };
  co_await sleep();
  if (wait->done) {
    KROStoredExchange::Answer answer{static_cast<http::status>(wait->outcome.status), 11};
    answer.set(http::field::content_type, "application/json");
    answer.body() = std::move(wait->outcome.body);
    const HRESULT sent = co_await exchange.Send(answer);
    co_return FAILED(sent) ? sent : wait->outcome.hr;
  }
  KROStoredExchange::Head head;
  head.result(http::status::ok);
  head.set(http::field::content_type, "application/json");
  HRESULT sent = co_await exchange.SendChunkedHead(head);
  if (SUCCEEDED(sent)) sent = co_await exchange.SendBody(kBeat.data(), kBeat.size());
  while (!wait->done) {
    co_await sleep();
    // Once a write failed the client is gone; the work goes on to its end all the same.
    if (!wait->done && SUCCEEDED(sent))
      sent = co_await exchange.SendBody(kBeat.data(), kBeat.size());
  }
  if (SUCCEEDED(sent)) {
    sent = co_await exchange.SendBody(wait->outcome.body.data(), wait->outcome.body.size());
  }
  if (SUCCEEDED(sent)) sent = co_await exchange.EndBody();
  co_return FAILED(sent) ? sent : wait->outcome.hr;
}
