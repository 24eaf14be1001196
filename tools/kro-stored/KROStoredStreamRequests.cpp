#include "KROStoredStreamRequests.h"

#include <charconv>
#include <vector>

#include "KROResultText.h"
#include "KROStoredBody.h"
#include "KROStoredLongAnswer.h"
#include "KROStoredRange.h"
#include "KROStoredReply.h"
#include "KROStoredRequests.h"
#include "KROStoredStreamFeed.h"
#include "KROThreadError.h"

using namespace kro_stored;
using boost::asio::awaitable;

namespace {
constexpr std::size_t kChunk = KROStoredStreamFeed::kChunk;

bool Number(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The most deflate makes of size bytes (stored blocks at worst, 5 bytes per 16 KiB, and
// the zlib frame), with room to spare: a longer deflated body is no stream of that size.
std::uint64_t DeflatedLimit(std::uint64_t size) { return size + size / 64 + 64 * 1024; }

std::string What(const KROStoredStore& store, const std::string& name) {
  return "stream " + name + " in store " + store.ActionUrl();
}

// Names the request in its log record, then finds its session, which must allow
// operation on store, and checks that name is a stream name. When either fails it
// answers the request (401: a session the server does not know; 403: one that does not
// allow operation; 400: not a stream name) and leaves session null; else use keeps the
// session marked in use for the request.
awaitable<HRESULT> Admit(KROStoredContext& context, KROStoredExchange& exchange,
                         const KROStoredStore& store, const std::string& name,
                         KROZUBOperation operation, const char* logged,
                         std::shared_ptr<KROStoredSession>& session, std::shared_ptr<void>& use) {
  KROStoredLogRecord& record = exchange.Record();
  record.operation = logged;
  record.stream = name;
  std::string why;
  HRESULT refusal = S_OK;
  auto found = KROStoredRequests::Session(context, exchange, store, why, refusal);
  if (found && found->Operation() != operation) {
    refusal = E_ACCESSDENIED;
    why = "store " + store.ActionUrl() + ": the session does not allow " +
          KROZUBOperationWords(operation);
    found.reset();
  }
  if (!found) co_return co_await KROStoredReply::Error(exchange, refusal, why);
  if (!KROZUBStoreService::IsStreamName(KROUnicodeString(name))) {
    const std::string text = "store " + store.ActionUrl() +
                             ": the target names no stream (a stream name is letters, digits, "
                             "'-', '.', '_')";
    co_return co_await KROStoredReply::Error(exchange, E_INVALIDARG, text);
  }
  use = found->Use();
  session = std::move(found);
  co_return S_OK;
}

// The writer of a put, alone or in a batch; a batch's writer is ended through the batch.
struct PutTarget {
  std::shared_ptr<KROStoredBatch> batch;
  std::unique_ptr<KROZUBStreamWriter> writer;

  HRESULT Finish(const KROZUBStreamInfo* info, KROZUBStreamInfo& stored) {
    if (batch) return batch->EndPut(std::move(writer), info, stored);
    const HRESULT hr = info ? writer->Commit(*info, stored) : S_OK;
    writer.reset();
    return hr;
  }
  // Drops what was written so far; a refusal calls it before answering, so that the
  // client never sees its answer while the store still holds the partial bytes.
  void Discard() {
    KROZUBStreamInfo ignored;
    if (writer) Finish(nullptr, ignored);
  }
  ~PutTarget() { Discard(); }
};

// What a GET answers, from the stream's record and the request's If-Match and Range; the
// workers choose the part to read with it and the io thread the answer, so both agree.
struct GetAnswer {
  enum class Kind { kChanged, kMalformed, kUnsatisfiable, kWhole, kPart };

  GetAnswer(const KROZUBStreamInfo& info, std::string_view ifMatch, std::string_view rangeText)
      : etag("\"" + info.md5.ToHex() + "-" + std::to_string(info.size) + "\"") {
    if (!ifMatch.empty() && ifMatch != "*" && ifMatch != etag) {
      kind = Kind::kChanged;
      return;
    }
    const KROStoredRange range = KROStoredRange::Read(rangeText, info.size);
    switch (range.kind) {
      case KROStoredRange::Kind::kMalformed: kind = Kind::kMalformed; return;
      case KROStoredRange::Kind::kUnsatisfiable: kind = Kind::kUnsatisfiable; return;
      case KROStoredRange::Kind::kPart:
        kind = Kind::kPart;
        part = {range.first, range.last - range.first + 1};
        return;
      case KROStoredRange::Kind::kWhole:
        kind = Kind::kWhole;
        part = {0, info.size};
        return;
    }
  }

  std::string etag;
  Kind kind = Kind::kWhole;
  KROStoredStreamFeed::Part part;  // what is sent: nothing unless kWhole or kPart
};
}  // namespace

awaitable<HRESULT> KROStoredStreamRequests::Put(KROStoredContext& context,
                                                KROStoredExchange& exchange,
                                                const KROStoredStore& store,
                                                const std::string& name) {
  std::shared_ptr<KROStoredSession> session;
  std::shared_ptr<void> use;
  const HRESULT admitted =
      co_await Admit(context, exchange, store, name, KROZUBOperation::Checkin, "put", session, use);
  if (!session) co_return admitted;
  KROStoredLogRecord& record = exchange.Record();
  const KROUnicodeString stream(name);
  const std::string what = What(store, name);
  std::uint64_t size = 0;
  if (!Number(exchange.Field("X-KRO-Size"), size)) {
    co_return co_await KROStoredReply::Error(exchange, E_INVALIDARG,
                                             what + ": X-KRO-Size is missing or not a number");
  }
  if (size > store.MaxStreamBytes()) {
    co_return co_await KROStoredReply::Error(exchange, STG_E_MEDIUMFULL,
                                             what + ": " + std::to_string(size) +
                                                 " bytes are more than the store takes (" +
                                                 std::to_string(store.MaxStreamBytes()) + ")",
                                             413);
  }
  const std::string_view encodingText = exchange.Field(http::field::content_encoding);
  const bool deflated = encodingText == "deflate";
  if (!encodingText.empty() && !deflated && encodingText != "identity") {
    co_return co_await KROStoredReply::Error(exchange, E_INVALIDARG,
                                             what + ": the content encoding is not deflate");
  }
  const std::string_view lengthText = exchange.Field(http::field::content_length);
  std::uint64_t length = 0;
  const bool chunked = exchange.Chunked();
  if (!chunked && (!Number(lengthText, length) || (!deflated && length != size) ||
                   (deflated && length > DeflatedLimit(size)))) {
    co_return co_await KROStoredReply::Error(
        exchange, KRO_E_ZUB_SIZE_MISMATCH,
        what +
            ": Content-Length is missing, or is not X-KRO-Size (longer than deflate makes of "
            "it when deflated)");
  }
  KROMD5 expected;
  const std::string_view md5Text = exchange.Field("X-KRO-MD5");
  const bool md5Given = !md5Text.empty();
  if (md5Given && !KROMD5::FromHex(md5Text, expected)) {
    co_return co_await KROStoredReply::Error(exchange, E_INVALIDARG,
                                             what + ": X-KRO-MD5 is not 32 hex digits");
  }
  PutTarget target;
  const std::string_view batchId = exchange.Field("X-KRO-Batch");
  if (!batchId.empty()) {
    const HRESULT found = session->FindBatch(std::string(batchId), target.batch);
    if (FAILED(found)) {
      co_return co_await KROStoredReply::Error(
          exchange, found,
          what + (found == STG_E_INVALIDFUNCTION ? ": its batch was committed already"
                                                 : ": no such batch in this session"));
    }
  }
  const KROZUBTransferEncoding encoding =
      deflated ? KROZUBTransferEncoding::Deflate : KROZUBTransferEncoding::Identity;
  const auto begin = [&](KROZUBStoreBatch* batch) {
    return store.Service().BeginPut(session->Grant(), stream, size, md5Given ? &expected : nullptr,
                                    encoding, target.writer, batch);
  };
  HRESULT hr = target.batch ? target.batch->BeginPut([&](KROZUBStoreBatch& b) { return begin(&b); })
                            : begin(nullptr);
  if (FAILED(hr)) {
    if (hr == STG_E_INVALIDFUNCTION && target.batch) {
      target.batch.reset();
      co_return co_await KROStoredReply::Error(exchange, hr,
                                               what + ": its batch was committed already");
    }
    target.batch.reset();
    co_return co_await KROStoredReply::Error(exchange, hr, KROThreadError::TextFor(hr, what).str());
  }
  hr = co_await exchange.Continue();
  if (FAILED(hr)) co_return hr;
  std::vector<char> chunk(kChunk);
  for (;;) {
    std::size_t got = 0;
    hr = co_await exchange.ReadBody(chunk.data(), chunk.size(), got);
    if (FAILED(hr)) co_return hr;  // the client went away or is too slow: nothing is stored
    if (got == 0) break;
    record.bytes += got;
    if (deflated && record.bytes > DeflatedLimit(size)) {
      target.Discard();
      co_return co_await KROStoredReply::Error(
          exchange, KRO_E_ZUB_SIZE_MISMATCH,
          what + ": the deflated body is longer than deflate makes of " + std::to_string(size) +
              " bytes");
    }
    hr = target.writer->Write(chunk.data(), got);
    if (FAILED(hr)) {
      target.Discard();
      co_return co_await KROStoredReply::Error(exchange, hr,
                                               KROThreadError::TextFor(hr, what).str());
    }
  }
  if (exchange.MoreBytesCame()) {
    target.Discard();
    co_return co_await KROStoredReply::Error(exchange, KRO_E_ZUB_SIZE_MISMATCH,
                                             what + ": more bytes came than the body announced");
  }
  if (!md5Given) {
    const std::string_view trailer = exchange.Field("X-KRO-MD5");
    if (!trailer.empty() && !KROMD5::FromHex(trailer, expected)) {
      target.Discard();
      co_return co_await KROStoredReply::Error(
          exchange, E_INVALIDARG, what + ": the X-KRO-MD5 trailer is not 32 hex digits");
    }
  }
  const KROZUBStreamInfo info{size, expected};
  KROZUBStreamInfo stored;
  hr = target.Finish(&info, stored);
  if (FAILED(hr)) {
    co_return co_await KROStoredReply::Error(exchange, hr, KROThreadError::TextFor(hr, what).str());
  }
  const nlohmann::json answer = {{"size", stored.size}, {"md5", stored.md5.ToHex()}};
  co_return co_await KROStoredReply::Json(exchange, 200, answer);
}

awaitable<HRESULT> KROStoredStreamRequests::Get(KROStoredContext& context,
                                                KROStoredExchange& exchange,
                                                const KROStoredStore& store,
                                                const std::string& name) {
  std::shared_ptr<KROStoredSession> session;
  std::shared_ptr<void> use;
  const HRESULT admitted = co_await Admit(context, exchange, store, name, KROZUBOperation::Checkout,
                                          "get", session, use);
  if (!session) co_return admitted;
  KROStoredLogRecord& record = exchange.Record();
  const std::string what = What(store, name);
  // The store is read on the workers; what they need of the request is copied first.
  const std::string ifMatch(exchange.Field(http::field::if_match));
  const std::string rangeText(exchange.Field(http::field::range));
  // Named, not temporaries of the co_await: g++ 12 may destroy such a temporary twice.
  KROStoredStreamFeed::Opener open = [&store, session, stream = KROUnicodeString(name)](
                                         std::unique_ptr<KROZUBStreamReader>& reader) {
    return store.Service().Get(session->Grant(), stream, reader);
  };
  KROStoredStreamFeed::Chooser choose = [ifMatch, rangeText](const KROZUBStreamInfo& info) {
    return GetAnswer(info, ifMatch, rangeText).part;
  };
  KROStoredStreamFeed feed(store.ReadsOnWorkers() ? &context.workers : nullptr);
  HRESULT hr = co_await feed.Open(std::move(open), std::move(choose));
  if (!feed.Opened()) {
    co_return co_await KROStoredReply::Error(exchange, hr, KROThreadError::TextFor(hr, what).str());
  }
  const GetAnswer answer(feed.Info(), ifMatch, rangeText);
  if (answer.kind == GetAnswer::Kind::kChanged) {
    co_return co_await KROStoredReply::Error(exchange, KRO_E_ZUB_RETRYABLE,
                                             what + ": the stream was stored again meanwhile", 412);
  }
  if (answer.kind == GetAnswer::Kind::kMalformed) {
    co_return co_await KROStoredReply::Error(
        exchange, E_INVALIDARG, what + ": the Range is not one range bytes=FIRST-[LAST]");
  }
  const KROZUBStreamInfo& info = feed.Info();
  KROStoredExchange::Head head;
  head.set("X-KRO-Size", std::to_string(info.size));
  head.set("X-KRO-MD5", info.md5.ToHex());
  if (answer.kind == GetAnswer::Kind::kUnsatisfiable) {
    KROStoredExchange::Answer refusal{http::status::range_not_satisfiable, 11};
    refusal.base() = head;
    refusal.result(http::status::range_not_satisfiable);
    refusal.set(http::field::content_range, "bytes */" + std::to_string(info.size));
    refusal.set(http::field::content_type, "application/json");
    refusal.body() = KROStoredReply::ErrorBody(
        E_INVALIDARG, what + ": the range starts at or past the end of the stream");
    co_return co_await exchange.Send(refusal);
  }
  // The first chunk was read before the head goes out (the two leave in one write), so a
  // stream that cannot be read still gets a status and the store's words.
  if (FAILED(hr)) {
    co_return co_await KROStoredReply::Error(exchange, hr, KRODescribeFailure(what, hr));
  }
  const bool part = answer.kind == GetAnswer::Kind::kPart;
  head.result(part ? http::status::partial_content : http::status::ok);
  head.set(http::field::etag, answer.etag);
  head.set(http::field::accept_ranges, "bytes");
  head.set(http::field::content_type, "application/octet-stream");
  if (part) {
    head.set(http::field::content_range,
             "bytes " + std::to_string(answer.part.first) + "-" +
                 std::to_string(answer.part.first + answer.part.count - 1) + "/" +
                 std::to_string(info.size));
  }
  hr = co_await exchange.SendHead(head, answer.part.count);
  if (FAILED(hr)) co_return hr;
  for (std::span<const char> chunk = feed.Chunk(); !chunk.empty(); chunk = feed.Chunk()) {
    // The head is out: a failure now can only cut the body short, which the client sees.
    feed.ReadAhead();
    const HRESULT sent = co_await exchange.SendBody(chunk.data(), chunk.size());
    hr = co_await feed.Advance();  // awaited also after a failed write: it fills the feed
    if (FAILED(sent)) co_return sent;
    record.bytes += chunk.size();
    if (FAILED(hr)) co_return hr;
  }
  co_return S_OK;
}

awaitable<HRESULT> KROStoredStreamRequests::Remove(KROStoredContext& context,
                                                   KROStoredExchange& exchange,
                                                   const KROStoredStore& store,
                                                   const std::string& name) {
  std::shared_ptr<KROStoredSession> session;
  std::shared_ptr<void> use;
  const HRESULT admitted = co_await Admit(context, exchange, store, name, KROZUBOperation::Remove,
                                          "remove", session, use);
  if (!session) co_return admitted;
  const HRESULT hr = store.Service().Remove(session->Grant(), KROUnicodeString(name));
  if (FAILED(hr)) {
    co_return co_await KROStoredReply::Error(exchange, hr,
                                             KROThreadError::TextFor(hr, What(store, name)).str());
  }
  co_return co_await KROStoredReply::Empty(exchange, 204);
}

awaitable<HRESULT> KROStoredStreamRequests::Adopt(KROStoredContext& context,
                                                  KROStoredExchange& exchange,
                                                  const KROStoredStore& store,
                                                  const std::string& name) {
  std::shared_ptr<KROStoredSession> session;
  std::shared_ptr<void> use;
  const HRESULT admitted = co_await Admit(context, exchange, store, name, KROZUBOperation::Checkin,
                                          "adopt", session, use);
  if (!session) co_return admitted;
  KROStoredLogRecord& record = exchange.Record();
  const KROUnicodeString stream(name);
  const std::string what = What(store, name);
  nlohmann::json body;
  HRESULT hr =
      co_await KROStoredBody::Object(exchange, context.settings.limits.requestBodyBytes, body);
  if (FAILED(hr)) co_return hr;
  const auto path = body.find("path");
  const auto size = body.find("size");
  if (path == body.end() || !path->is_string() || size == body.end() ||
      !size->is_number_unsigned()) {
    co_return co_await KROStoredReply::Error(exchange, E_INVALIDARG,
                                             what + ": expected {\"path\":\"REL\",\"size\":S}");
  }
  // Taking the file in runs on the workers, answered as a long answer: on an S3 backend
  // it is an upload of the whole file.
  std::uint64_t adopted = 0;
  const std::string relative = path->get<std::string>();
  const std::uint64_t expected = size->get<std::uint64_t>();
  // Named, not a temporary of the co_await: g++ 12 may destroy such a temporary twice.
  std::function<KROStoredLongAnswer::Outcome()> work = [&] {
    using Outcome = KROStoredLongAnswer::Outcome;
    HRESULT done = store.Service().AdoptFile(session->Grant(), stream, relative, expected);
    KROZUBStreamInfo info;
    if (SUCCEEDED(done)) done = store.Service().Stat(stream, info);
    if (FAILED(done)) return Outcome::Failure(done, KROThreadError::TextFor(done, what).str());
    adopted = info.size;
    return Outcome::Success(200, {{"size", info.size}, {"md5", info.md5.ToHex()}});
  };
  hr = co_await KROStoredLongAnswer::Run(context, exchange, what, std::move(work));
  record.bytes = adopted;
  co_return hr;
}
