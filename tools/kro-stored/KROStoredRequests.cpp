/*
 * Routes a parsed request to its handler and implements the handlers for tickets, sessions, stats,
 * batches and health; stream requests go on to KROStoredStreamRequests. A host's credential buys a
 * ticket, the ticket is exchanged for a session, and the session then authorizes the batch calls;
 * a stat accepts either a host or a session. Handlers run as coroutines on the io thread and move
 * long work to the workers. They name their operation in the exchange's record first, so that
 * refusals carry it too.
 */
#include "KROStoredRequests.h"

#include <algorithm>
#include <ctime>
#include <span>
#include <vector>

#include "KROResultText.h"
#include "KROStoredBody.h"
#include "KROStoredLongAnswer.h"
#include "KROStoredReply.h"
#include "KROStoredStreamRequests.h"
#include "KROStoredTarget.h"
#include "KROThreadError.h"
#include "KROZUBTicket.h"

using namespace kro_stored;
using Kind = KROStoredTarget::Kind;
using boost::asio::awaitable;

namespace {
// A stat of fewer names is answered on the io thread; a longer one on the workers, in
// slices of kStatSlice names.
constexpr std::size_t kStatInline = 64;
// The slice size bounds how many names one worker call takes at a time.
constexpr std::size_t kStatSlice = 256;

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string Authorization(const KROStoredExchange& exchange) {
  return std::string(exchange.Field(http::field::authorization));
}

// rfind with position 0 tests the start of the text alone, so it works as a prefix check.
bool IsSessionCredential(const std::string& authorization) {
  return authorization.rfind("Bearer S.", 0) == 0;
}

std::string Md5Hex(const KROMD5& md5) { return md5.ToHex(); }

// The names of a JSON list, each a stream name; false with why otherwise.
bool Names(const nlohmann::json& object, std::vector<KROUnicodeString>& names, std::string& why) {
  const auto list = object.find("names");
  if (list == object.end() || !list->is_array()) {
    why = "the request has no \"names\" list";
    return false;
  }
  // The list is filled as it is read, so after a false return it may hold the names before the bad
  // entry.
  names.reserve(list->size());
  for (const nlohmann::json& name : *list) {
    if (!name.is_string()) {
      why = "a name in \"names\" is not a text";
      return false;
    }
    names.emplace_back(name.get<std::string>());
  }
  return true;
}

// Issues a ticket to a known host. The credential is checked before the body is read, so an
// unknown host cannot make the server take in a list of names.
awaitable<HRESULT> Tickets(KROStoredContext& context, KROStoredExchange& exchange,
                           const KROStoredStore& store) {
  exchange.Record().operation = "ticket";
  std::string host, why;
  if (FAILED(context.hosts.Check(Authorization(exchange), host, why))) {
    co_return co_await KROStoredReply::Error(exchange, KRO_E_ZUB_AUTHENTICATION,
                                             "store " + store.ActionUrl() + ": " + why);
  }
  nlohmann::json body;
  HRESULT hr =
      co_await KROStoredBody::Object(exchange, context.settings.limits.requestBodyBytes, body);
  // The body reader's failure is returned as it is, without a second answer from here.
  if (FAILED(hr)) co_return hr;
  const auto operation = body.find("operation");
  const auto expires = body.find("expires");
  std::vector<KROUnicodeString> names;
  KROZUBOperation allowed = KROZUBOperation::Checkin;
  // Names comes last on purpose: why is still empty when the operation or expires is at fault, and
  // the detail below then describes the expected form instead. A missing expires is allowed, one
  // that is not an integer is refused.
  if (operation == body.end() || !operation->is_string() ||
      !KROZUBOperationFromName(operation->get<std::string>(), allowed) ||
      (expires != body.end() && !expires->is_number_integer()) || !Names(body, names, why)) {
    // Built before the co_await: g++ 12 destroys a ?: branch's temporary twice there.
    const std::string detail =
        why.empty()
            ? "; expected {\"operation\":\"checkin\"|\"checkout\"|\"remove\",\"names\":[...]}"
            : ": " + why;
    co_return co_await KROStoredReply::Error(
        exchange, E_INVALIDARG,
        "store " + store.ActionUrl() + ": the ticket request is malformed" + detail);
  }
  // One bad name refuses the whole request, so a ticket is not issued for part of the list.
  for (const KROUnicodeString& name : names) {
    if (!KROZUBStoreService::IsStreamName(name)) {
      co_return co_await KROStoredReply::Error(exchange, E_INVALIDARG,
                                               "store " + store.ActionUrl() + ": " + name.str() +
                                                   " is not a stream name; no ticket was issued");
    }
  }
  const std::int64_t latest = Now() + context.settings.ticketLifetimeSeconds;
  // The client may shorten the lifetime but not extend it. With now 1000 and a lifetime of 600,
  // latest is 1600: asking for 1200 gives 1200, asking for 5000 or for nothing gives 1600.
  const std::int64_t asked = expires == body.end() ? latest : expires->get<std::int64_t>();
  const std::string ticket = store.Issue(allowed, names, std::min(asked, latest));
  // Issue reports failure through an empty ticket, not through a code.
  if (ticket.empty()) {
    co_return co_await KROStoredReply::Error(
        exchange, E_FAIL, "store " + store.ActionUrl() + ": the ticket could not be made");
  }
  const nlohmann::json answer = {{"ticket", ticket}};
  co_return co_await KROStoredReply::Json(exchange, 200, answer);
}

// Exchanges a ticket, sent as the plain body, for a session. The ticket itself is the credential
// here, so no Authorization field is read.
awaitable<HRESULT> OpenSession(KROStoredContext& context, KROStoredExchange& exchange,
                               const KROStoredStore& store) {
  exchange.Record().operation = "session";
  std::string ticket;
  HRESULT hr =
      co_await KROStoredBody::Text(exchange, context.settings.limits.requestBodyBytes, ticket);
  if (FAILED(hr)) co_return hr;
  while (!ticket.empty() && (ticket.back() == '\n' || ticket.back() == '\r')) ticket.pop_back();
  std::shared_ptr<const KROZUBTicketGrant> grant;
  // Admit turns the ticket into a grant, and Terms then reads from it the operation and the expiry
  // that the session is created with. Terms dereferences grant, so it may run only after Admit
  // succeeded.
  hr = store.Service().Admit(KROUnicodeString(ticket), grant);
  KROZUBOperation operation = KROZUBOperation::Checkin;
  std::int64_t expiresAt = 0;
  if (SUCCEEDED(hr)) hr = store.Service().Terms(*grant, operation, expiresAt);
  if (FAILED(hr)) {
    co_return co_await KROStoredReply::Error(
        exchange, hr, KROThreadError::TextFor(hr, "store " + store.ActionUrl()).str());
  }
  std::string id;
  // grant is moved into the session table and must not be used after this line.
  hr = context.sessions.Create(store.Name(), std::move(grant), operation, expiresAt, Now(), id);
  if (FAILED(hr)) {
    co_return co_await KROStoredReply::Error(
        exchange, hr,
        "store " + store.ActionUrl() +
            (hr == KRO_E_ZUB_RETRYABLE ? ": the server holds as many sessions as it may"
                                       : ": no session could be made"));
  }
  const nlohmann::json answer = {{"session", id}, {"expires", expiresAt}};
  co_return co_await KROStoredReply::Json(exchange, 201, answer);
}

// Describes a list of streams. A name that cannot be described does not fail the request: its
// entry carries its own result code, and the answer is still 200.
awaitable<HRESULT> Stat(KROStoredContext& context, KROStoredExchange& exchange,
                        const KROStoredStore& store) {
  exchange.Record().operation = "stat";
  std::string why;
  const std::string authorization = Authorization(exchange);
  std::shared_ptr<KROStoredSession> session;
  std::shared_ptr<void> use;
  // The prefix decides which check applies, and there is no fallback: a session credential that is
  // refused is not tried as a host's.
  if (IsSessionCredential(authorization)) {
    HRESULT refusal = S_OK;
    session = KROStoredRequests::Session(context, exchange, store, why, refusal);
    if (!session) co_return co_await KROStoredReply::Error(exchange, refusal, why);
    // Kept in a variable of the coroutine, so it lasts across the co_awaits below until the answer
    // has been sent.
    use = session->Use();
  } else if (std::string host; FAILED(context.hosts.Check(authorization, host, why))) {
    co_return co_await KROStoredReply::Error(exchange, KRO_E_ZUB_AUTHENTICATION,
                                             "store " + store.ActionUrl() + ": " + why);
  }
  nlohmann::json body;
  HRESULT hr =
      co_await KROStoredBody::Object(exchange, context.settings.limits.requestBodyBytes, body);
  if (FAILED(hr)) co_return hr;
  std::vector<KROUnicodeString> names;
  if (!Names(body, names, why)) {
    co_return co_await KROStoredReply::Error(exchange, E_INVALIDARG,
                                             "store " + store.ActionUrl() + ": " + why);
  }
  // Sized up front and not resized later, so the spans into it stay valid while several workers
  // fill separate parts.
  std::vector<KROZUBStatResult> found(names.size());
  // Each slice fills its own entries of found; a name's failure is its entry's.
  const auto describe = [&](std::size_t first, std::size_t end) {
    return store.Service().StatMany(std::span(names).subspan(first, end - first),
                                    std::span(found).subspan(first, end - first));
  };
  // An empty list takes this path too and yields an empty entries array.
  if (names.size() < kStatInline) {
    hr = describe(0, names.size());
  } else {
    // A long list goes to the workers in slices, so that this io thread serves its other
    // connections meanwhile.
    const std::size_t slices = (names.size() + kStatSlice - 1) / kStatSlice;
    // The slices run at the same time, so each one stores its result in a place of its own and
    // needs no lock.
    std::vector<HRESULT> sliceResults(slices, S_OK);
    // 600 names make (600 + 255) / 256 = 3 slices: 0..255, 256..511 and 512..599, the last cut
    // short by the min. The lambda refers to locals of this coroutine, so ForEach must not resume
    // it while a slice is still running.
    hr = co_await context.workers.ForEach(slices, [&](std::size_t slice) {
      sliceResults[slice] =
          describe(slice * kStatSlice, std::min(names.size(), (slice + 1) * kStatSlice));
    });
    // This is the failure of ForEach itself, when the slices could not all be run. Failures of the
    // store are gathered from sliceResults below.
    if (FAILED(hr)) {
      co_return co_await KROStoredReply::Error(
          exchange, hr, "store " + store.ActionUrl() + ": the server is stopping");
    }
    // If several slices failed, the last one in list order gives the code of the answer.
    for (const HRESULT result : sliceResults) {
      if (FAILED(result)) hr = result;
    }
  }
  if (FAILED(hr)) {
    co_return co_await KROStoredReply::Error(
        exchange, hr, KROThreadError::TextFor(hr, "store " + store.ActionUrl()).str());
  }
  nlohmann::json entries = nlohmann::json::array();
  for (std::size_t i = 0; i < names.size(); ++i) {
    nlohmann::json entry = {{"name", names[i].str()}, {"result", KROHexCode(found[i].result)}};
    // The size and md5 are given only on success; a client tells a failed entry by its result.
    if (SUCCEEDED(found[i].result)) {
      entry["size"] = found[i].info.size;
      entry["md5"] = Md5Hex(found[i].info.md5);
    }
    entries.push_back(std::move(entry));
  }
  const nlohmann::json answer = {{"entries", std::move(entries)}};
  co_return co_await KROStoredReply::Json(exchange, 200, answer);
}

// Opens a store batch and files it in the session under an id, which the client then uses to
// commit or discard it.
awaitable<HRESULT> BeginBatch(KROStoredContext& context, KROStoredExchange& exchange,
                              const KROStoredStore& store) {
  exchange.Record().operation = "beginBatch";
  std::string why;
  // Session overwrites this value when it finds no valid session, giving 401. It stays as set here
  // when the session is valid but was opened for another operation, giving 403.
  HRESULT refusal = E_ACCESSDENIED;
  const auto session = KROStoredRequests::Session(context, exchange, store, why, refusal);
  if (!session || session->Operation() != KROZUBOperation::Checkin) {
    if (session) why = "store " + store.ActionUrl() + ": the session does not allow a check-in";
    co_return co_await KROStoredReply::Error(exchange, refusal, why);
  }
  const auto use = session->Use();
  std::unique_ptr<KROZUBStoreBatch> batch;
  HRESULT hr = store.Service().BeginBatch(batch);
  if (FAILED(hr)) {
    co_return co_await KROStoredReply::Error(
        exchange, hr, KROThreadError::TextFor(hr, "store " + store.ActionUrl()).str());
  }
  std::string id;
  // The batch is moved into the call, so it must not be touched afterwards, whether or not the
  // session took it.
  hr = session->AddBatch(std::move(batch), id);
  if (FAILED(hr)) {
    co_return co_await KROStoredReply::Error(
        exchange, hr,
        "store " + store.ActionUrl() + ": the session holds as many batches as it may");
  }
  const nlohmann::json answer = {{"batch", id}};
  co_return co_await KROStoredReply::Json(exchange, 201, answer);
}

// Serves both ends of a batch. A discard is answered directly from the io thread with 204, while a
// commit goes to the workers through KROStoredLongAnswer.
awaitable<HRESULT> EndBatch(KROStoredContext& context, KROStoredExchange& exchange,
                            const KROStoredStore& store, const std::string& id, bool commit) {
  exchange.Record().operation = commit ? "commitBatch" : "discardBatch";
  std::string why;
  HRESULT refusal = S_OK;
  const auto session = KROStoredRequests::Session(context, exchange, store, why, refusal);
  if (!session) co_return co_await KROStoredReply::Error(exchange, refusal, why);
  const auto use = session->Use();
  const std::string what = "batch of store " + store.ActionUrl();
  if (!commit) {
    if (!session->DiscardBatch(id)) {
      co_return co_await KROStoredReply::Error(exchange, STG_E_FILENOTFOUND,
                                               what + ": no such batch in this session");
    }
    co_return co_await KROStoredReply::Empty(exchange, 204);
  }
  std::shared_ptr<KROStoredBatch> batch;
  // Answers an unknown or already committed batch at once, without a worker. It cannot replace the
  // check inside work, as another commit may come in between the two.
  HRESULT hr = session->FindBatch(id, batch);
  if (FAILED(hr)) {
    co_return co_await KROStoredReply::Error(
        exchange, hr,
        what + (hr == STG_E_INVALIDFUNCTION ? ": the batch was committed already"
                                            : ": no such batch in this session"));
  }
  // The store's commit runs on the workers, answered as a long answer: on an S3 backend
  // it costs requests per stream. The work is named, not a temporary of the co_await:
  // g++ 12 may destroy such a temporary twice.
  std::function<KROStoredLongAnswer::Outcome()> work = [&, batch] {
    using Outcome = KROStoredLongAnswer::Outcome;
    // This body runs on a worker thread and uses locals of the coroutine by reference. They stay
    // alive because Run does not return before the work has ended, even when the client is gone.
    std::vector<KROZUBBatchResult> results;
    const HRESULT committed = batch->Commit(
        [&](KROZUBStoreBatch& inner) { return store.Service().CommitBatch(inner, results); });
    // With no results, this code means that the store's commit did not take place. Returning
    // before Committed leaves the batch registered in the session.
    if (committed == STG_E_INVALIDFUNCTION && results.empty()) {
      return Outcome::Failure(
          committed, what + ": the batch was committed already, or a stream is still being sent");
    }
    // Reached after a failed commit as well, since the batch has been used up by then and cannot
    // be committed again.
    session->Committed(id);
    // A failure that comes with results is not reported as a whole. It goes out as 200 with a
    // result per stream, so the client can see which streams were stored.
    if (FAILED(committed) && results.empty()) {
      return Outcome::Failure(committed, KROThreadError::TextFor(committed, what).str());
    }
    nlohmann::json list = nlohmann::json::array();
    for (const KROZUBBatchResult& result : results) {
      nlohmann::json entry = {{"name", result.name.str()}, {"result", KROHexCode(result.result)}};
      if (SUCCEEDED(result.result)) {
        entry["size"] = result.info.size;
        entry["md5"] = Md5Hex(result.info.md5);
      } else {
        // A failed stream gets a text in place of size and md5.
        entry["text"] = KRODescribeFailure(
            "store " + store.ActionUrl() + ", stream " + result.name.str(), result.result);
      }
      list.push_back(std::move(entry));
    }
    return Outcome::Success(200, {{"results", std::move(list)}});
  };
  co_return co_await KROStoredLongAnswer::Run(context, exchange, what, std::move(work));
}

awaitable<HRESULT> Health(KROStoredContext& context, KROStoredExchange& exchange) {
  exchange.Record().operation = "health";
  // Answers 503 during a stop, so that whoever polls the health check stops sending work here.
  if (context.stopping) {
    co_return co_await KROStoredReply::Error(exchange, KRO_E_ZUB_RETRYABLE,
                                             "the store server is stopping");
  }
  const nlohmann::json answer = {{"status", "ok"}};
  co_return co_await KROStoredReply::Json(exchange, 200, answer);
}
}  // namespace

// Finds the session of the request's credential and checks that it belongs to this store. On
// success why and refusal stay untouched, which BeginBatch relies on.
std::shared_ptr<KROStoredSession> KROStoredRequests::Session(KROStoredContext& context,
                                                             const KROStoredExchange& exchange,
                                                             const KROStoredStore& store,
                                                             std::string& why, HRESULT& refusal) {
  const std::string authorization = Authorization(exchange);
  std::shared_ptr<KROStoredSession> session;
  if (IsSessionCredential(authorization)) {
    // Skips the 7 characters of "Bearer " and keeps the "S.": "Bearer S.abc" looks up "S.abc".
    session = context.sessions.Find(authorization.substr(7), Now());
  }
  // A session of another store is refused in the same words as an unknown one, so the answer does
  // not reveal that it exists elsewhere.
  if (!session || session->Store() != store.Name()) {
    why = "store " + store.ActionUrl() +
          ": the session is not valid here (none given, unknown, ended or expired)";
    refusal = KRO_E_ZUB_AUTHENTICATION;
    return nullptr;
  }
  return session;
}

// Parses the target, then finds the store, then looks at the method. An unknown store is therefore
// answered with 404 even when the method is wrong as well.
awaitable<HRESULT> KROStoredRequests::Handle(KROStoredContext& context,
                                             KROStoredExchange& exchange) {
  KROStoredTarget target;
  const HRESULT parsed = KROStoredTarget::Parse(exchange.Target(), target);
  if (FAILED(parsed)) {
    co_return co_await KROStoredReply::Error(exchange, parsed,
                                             parsed == E_INVALIDARG
                                                 ? "the request's target is malformed"
                                                 : "the server serves nothing at this target");
  }
  const http::verb method = exchange.Request().method();
  // Every target but the health check names a store.
  const KROStoredStore* store = nullptr;
  // store stays null for the health check alone, so the other cases below may dereference it.
  if (target.kind != Kind::kHealth) {
    store = context.Store(target.store);
    if (store == nullptr) {
      co_return co_await KROStoredReply::Error(exchange, KRO_E_ZUB_STORE_MISSING,
                                               "no store of that name is served here");
    }
    exchange.Record().store = store->Name();
  }
  // Each case returns from its handler when the method fits; a break leads to the 405 at the end.
  switch (target.kind) {
    case Kind::kHealth:
      if (method == http::verb::get) co_return co_await Health(context, exchange);
      break;
    case Kind::kTickets:
      if (method == http::verb::post) co_return co_await Tickets(context, exchange, *store);
      break;
    case Kind::kSessions:
      if (method == http::verb::post) co_return co_await OpenSession(context, exchange, *store);
      break;
    case Kind::kSession:
      if (method == http::verb::delete_) {
        exchange.Record().operation = "endSession";
        context.sessions.End(target.name, store->Name());
        co_return co_await KROStoredReply::Empty(exchange, 204);
      }
      break;
    case Kind::kStat:
      if (method == http::verb::post) co_return co_await Stat(context, exchange, *store);
      break;
    case Kind::kStream:
      if (method == http::verb::put) {
        co_return co_await KROStoredStreamRequests::Put(context, exchange, *store, target.name);
      }
      if (method == http::verb::get) {
        co_return co_await KROStoredStreamRequests::Get(context, exchange, *store, target.name);
      }
      if (method == http::verb::delete_) {
        co_return co_await KROStoredStreamRequests::Remove(context, exchange, *store, target.name);
      }
      break;
    case Kind::kAdopt:
      if (method == http::verb::post) {
        co_return co_await KROStoredStreamRequests::Adopt(context, exchange, *store, target.name);
      }
      break;
    case Kind::kBatches:
      if (method == http::verb::post) co_return co_await BeginBatch(context, exchange, *store);
      break;
    case Kind::kBatch:
      if (method == http::verb::delete_) {
        co_return co_await EndBatch(context, exchange, *store, target.name, false);
      }
      break;
    case Kind::kBatchCommit:
      if (method == http::verb::post) {
        co_return co_await EndBatch(context, exchange, *store, target.name, true);
      }
      break;
  }
  // The status is given explicitly, because E_INVALIDARG alone would be sent as 400.
  co_return co_await KROStoredReply::Error(exchange, E_INVALIDARG,
                                           "the method is not allowed at this target", 405);
}
