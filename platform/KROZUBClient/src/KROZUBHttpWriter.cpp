/*
 * Sends one stream as a PUT, in one of two ways. While the bytes fit in _held no request exists,
 * and Commit sends everything and may repeat it. Once they overflow, Write starts the request
 * through Start, later Writes push straight into _exchange, and Commit only ends the body and
 * reads the answer. Whether _exchange is set tells the two ways apart. Failures met while sending
 * or at the end pass through Spend, which drops the request and makes later calls return the same
 * code; a successful Commit closes the writer as well.
 */
#include "KROZUBHttpWriter.h"

#include <new>

#include "KROExceptionResult.h"
#include "KROThreadError.h"
#include "KROZUBHttpConnection.h"
#include "KROZUBHttpFailure.h"
#include "KROZUBHttpRetry.h"

namespace {

// Bytes held before a request starts: a stream this small is sent whole at Commit.
constexpr std::size_t kHoldLimit = 64 * 1024;
constexpr std::uint64_t kExpectContinueFrom = 1u << 20;
constexpr std::size_t kAnswerLimit = 64 * 1024;

// The default value stands for no checksum given; Commit then falls back on the expected one.
bool Known(const KROMD5& md5) { return !(md5 == KROMD5::DEFAULT_KROMD5); }

}  // namespace

HRESULT KROZUBHttpWriter::Begin(KROZUBHttpConnection& connection, const KROZUBPutRequest& request,
                                std::unique_ptr<KROZUBStreamWriter>& writer) {
  writer.reset();
  try {
    auto made =
        std::make_unique<KROZUBHttpWriter>(connection, request, std::string(), std::string());
    // The session is made before the writer is handed out, so a refused ticket fails here and
    // writer stays null.
    if (const HRESULT hr = made->_session.Credential(made->_credential); FAILED(hr)) return hr;
    writer = std::move(made);
    return S_OK;
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}

HRESULT KROZUBHttpWriter::BeginInBatch(KROZUBHttpConnection& connection,
                                       const KROZUBPutRequest& request, std::string batch,
                                       std::string batchCredential,
                                       std::unique_ptr<KROZUBStreamWriter>& writer) {
  writer.reset();
  try {
    // The batch's credential is used as given and _session stays idle. An empty batch string would
    // make this an ordinary put, because _batch.empty() is the test used throughout.
    writer = std::make_unique<KROZUBHttpWriter>(connection, request, std::move(batch),
                                                std::move(batchCredential));
    return S_OK;
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}

// The path is built from _request, not from the parameter, which has been moved from by then. This
// relies on _request being declared before _path.
KROZUBHttpWriter::KROZUBHttpWriter(KROZUBHttpConnection& connection, KROZUBPutRequest request,
                                   std::string batch, std::string credential)
    : _connection(connection),
      _request(std::move(request)),
      _batch(std::move(batch)),
      _session(connection),
      _credential(std::move(credential)),
      _path("/streams/" + KROZUBHttpCaller::Segment(_request.name.str())) {}

KROZUBHttpWriter::~KROZUBHttpWriter() { _credential.assign(_credential.size(), '\0'); }

// Ends the writer for good. hr must be a failure code, since Write and Commit recognise a spent
// writer by FAILED(_failure). Whatever is still wanted from _exchange, such as its status or
// answer, must be read before this call.
HRESULT KROZUBHttpWriter::Spend(HRESULT hr) {
  _exchange.reset();  // cuts the request: the server stores nothing
  std::string().swap(_held);
  _failure = hr;
  return hr;
}

HRESULT KROZUBHttpWriter::Fail(HRESULT hr, const std::string& what) {
  return Spend(KROZUBHttpFailure::Record(hr, _connection.Caller().ActionUrl(),
                                         "stream " + _request.name.str() + ": " + what));
}

KROZUBHttpExchange::Request KROZUBHttpWriter::MakeRequest(const KROMD5* md5) const {
  KROZUBHttpExchange::Request request;
  request.method = "PUT";
  request.url = _connection.Caller().Url(_path);
  request.shown = request.url;
  request.kind = KROZUBHttpExchange::Request::Body::Streamed;
  request.headers = {"Authorization: " + _credential, "Content-Type: application/octet-stream",
                     "X-KRO-Size: " + std::to_string(_request.size)};
  if (md5 != nullptr) request.headers.push_back("X-KRO-MD5: " + md5->ToHex());
  if (!_batch.empty()) request.headers.push_back("X-KRO-Batch: " + _batch);
  // The announced size is not the number of deflated bytes, so it cannot serve as the body length.
  // An identity body gets its length only when the MD5 is already in the header; otherwise the
  // body must stay chunked, because a trailer needs that.
  if (_request.encoding == KROZUBTransferEncoding::Deflate) {
    request.headers.push_back("Content-Encoding: deflate");
  } else if (md5 != nullptr) {
    request.streamedSize = _request.size;
  }
  // A stream of 1,048,576 bytes asks for the go-ahead; one of 1,048,575 does not.
  request.expectContinue = _request.size >= kExpectContinueFrom;
  // A chunked body announces the checksum it will end with.
  if (md5 == nullptr) request.headers.push_back("Trailer: X-KRO-MD5");
  return request;
}

std::string KROZUBHttpWriter::What() const {
  return "stream " + _request.name.str() + ": PUT " + _connection.Caller().Url(_path);
}

// Acts only on a 401 and leaves hr alone for other statuses. It reads _exchange, so it must run
// before Spend. When it returns true, _credential already holds the new session's credential,
// which the next MakeRequest picks up.
bool KROZUBHttpWriter::Renewed(HRESULT& hr) {
  if (_exchange->Status() != 401) return false;
  if (!_batch.empty()) {
    _connection.Forget(_credential);
    hr = KROZUBHttpFailure::RecordSessionLost(_connection.Caller().ActionUrl(), What(), true);
    return false;
  }
  // Renewed once already: the new session is refused too, and the 401 stands.
  if (!_session.Renew(401, "PUT " + _connection.Caller().Url(_path))) return false;
  // The failure to make a new session replaces the 401 in hr, as it is the reason the put cannot
  // go on.
  if (const HRESULT made = _session.Credential(_credential); FAILED(made)) {
    hr = made;
    return false;
  }
  return true;
}

HRESULT KROZUBHttpWriter::Refused(HRESULT hr) {
  if (_exchange->Status() != 401) return hr;
  if (_batch.empty()) {
    // The result is ignored on purpose: the session is to be forgotten for later operations, but
    // this request cannot be repeated, as its earlier bytes are gone.
    _session.Renew(401, "PUT " + _connection.Caller().Url(_path));
  } else {
    _connection.Forget(_credential);
  }
  return KROZUBHttpFailure::RecordSessionLost(_connection.Caller().ActionUrl(), What(),
                                              !_batch.empty());
}

HRESULT KROZUBHttpWriter::Start(const KROMD5* md5, KROZUBHttpRetry& retry, const void* data,
                                std::size_t size) {
  const KROZUBHttpCaller& caller = _connection.Caller();
  for (;;) {
    // Each pass needs a fresh exchange, and all of _held goes out again with it; that is why _held
    // may be dropped only after Start has succeeded.
    _exchange = std::make_unique<KROZUBHttpExchange>(caller.Pool(), caller.Options());
    if (const HRESULT hr = _exchange->Start(MakeRequest(md5)); FAILED(hr)) {
      return Spend(
          KROZUBHttpFailure::RecordStart(hr, caller.ActionUrl(), caller.Options(), What()));
    }
    // Commit reads this to decide whether the MD5 still has to go as a trailer.
    _headerMd5 = md5 != nullptr;
    if (md5 != nullptr) _sentMd5 = *md5;
    _exchange->Send(_held.data(), _held.size());
    // A status other than 0 means the server has answered already, so further bytes would be
    // wasted. With 60 KiB held and a Write of 10 KiB, the 60 go first and the 10 only if no answer
    // has come.
    if (!_exchange->Ended() && _exchange->Status() == 0 && size > 0) _exchange->Send(data, size);
    // Success means the request is open and unanswered, with the bytes at hand passed on; the body
    // is not ended yet.
    if (!_exchange->Ended() && _exchange->Status() == 0) return S_OK;
    // Refused before or while taking the bytes at hand.
    std::string body;
    _exchange->ReceiveAll(body, kAnswerLimit);
    HRESULT hr = KROZUBHttpFailure::Record(caller.ActionUrl(), *_exchange, body);
    // A renewal does not use up one of the tries counted by retry.
    if (Renewed(hr)) continue;
    // A 401 that Renewed turned down is final. Again comes last because it waits out the backoff,
    // which must not happen when no repeat is possible. The text it is given is the one Record has
    // just set.
    if (_exchange->Status() == 401 || !KROZUBHttpFailure::MayRepeat(*_exchange, false) ||
        !retry.Again("PUT " + caller.Url(_path), KROThreadError::Text().str())) {
      return Spend(hr);
    }
  }
}

HRESULT KROZUBHttpWriter::Write(const void* data, std::size_t size) {
  if (FAILED(_failure)) return _failure;
  if (_committed) return STG_E_INVALIDFUNCTION;
  if (data == nullptr && size > 0) return E_INVALIDARG;
  try {
    // For identity bytes _written does not exceed _request.size, so the subtraction cannot wrap.
    // With 100 announced and 90 written, a Write of 20 is more than the 10 left and fails before
    // any of it is sent.
    if (_request.encoding == KROZUBTransferEncoding::Identity && size > _request.size - _written) {
      return Fail(KRO_E_ZUB_SIZE_MISMATCH, "more bytes were written than the " +
                                               std::to_string(_request.size) + " announced");
    }
    _written += size;
    if (!_exchange) {
      // The limit itself still fits: 60 KiB held and 4 KiB more stay here, and one byte beyond
      // that starts the request.
      if (_held.size() + size <= kHoldLimit) {
        _held.append(static_cast<const char*>(data), size);
        return S_OK;
      }
      KROZUBHttpRetry retry(_connection.Caller().Options(), _connection.Caller().ActionUrl());
      // The MD5 can go in the header only if the caller announced it, as Commit has not been
      // called yet. Start also sends data, so this Write must not send it again.
      if (const HRESULT hr =
              Start(_request.expected ? &*_request.expected : nullptr, retry, data, size);
          FAILED(hr)) {
        return hr;
      }
      std::string().swap(_held);
      return S_OK;
    }
    _exchange->Send(data, size);
    // An answer of any status before the body has ended counts as a failure. Record and Refused
    // both need the exchange, so they run inside the call to Spend, which drops it.
    if (_exchange->Ended() || _exchange->Status() != 0) {
      std::string body;
      _exchange->ReceiveAll(body, kAnswerLimit);
      return Spend(
          Refused(KROZUBHttpFailure::Record(_connection.Caller().ActionUrl(), *_exchange, body)));
    }
    return S_OK;
  } catch (...) {
    return Spend(KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString()));
  }
}

// Leaves the writer unspent on failure, because Commit still asks _exchange whether the request
// may be repeated.
HRESULT KROZUBHttpWriter::Answer(KROZUBStreamInfo& stored) {
  std::string body;
  _exchange->ReceiveAll(body, kAnswerLimit);
  if (_exchange->Status() != 200 || _exchange->Result() != CURLE_OK) {
    const HRESULT hr =
        KROZUBHttpFailure::Record(_connection.Caller().ActionUrl(), *_exchange, body);
    if (_exchange->Status() == 409) return Mismatch(hr, body, stored);
    return hr;
  }
  // With exceptions off, a body that is not JSON gives a discarded value, which must fail in
  // ReadInfo like any other answer without size and MD5.
  const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
  KROZUBStreamInfo info;
  if (!KROZUBHttpCaller::ReadInfo(answer, info)) {
    return KROZUBHttpFailure::Record(
        E_FAIL, _connection.Caller().ActionUrl(),
        "PUT " + _exchange->Sent().shown + " answered no size and MD5 of what it stored");
  }
  stored = info;
  return S_OK;
}

HRESULT KROZUBHttpWriter::Mismatch(HRESULT hr, const std::string& body,
                                   KROZUBStreamInfo& stored) const {
  try {
    // The recorded text is taken first, as the Set below replaces it. The result may read "...;
    // announced 100 bytes with MD5 X, the store received 90 bytes with MD5 Y".
    std::string text = KROThreadError::Text().str() + "; announced " +
                       std::to_string(_request.size) + " bytes" +
                       (_sentMd5 ? " with MD5 " + _sentMd5->ToHex() : std::string());
    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    const auto error = answer.is_object() ? answer.find("error") : answer.end();
    if (answer.is_object() && error != answer.end() && error->is_object()) {
      std::string arrived;
      KROMD5 md5;
      const auto size = error->find("size");
      const auto digest = error->find("md5");
      // Size and MD5 are taken independently: what the answer lacks, or gives in another form,
      // leaves that field of stored as it was.
      if (size != error->end() && size->is_number_unsigned()) {
        stored.size = size->get<std::uint64_t>();
        arrived = std::to_string(stored.size) + " bytes";
      }
      if (digest != error->end() && digest->is_string() &&
          KROMD5::FromHex(digest->get_ref<const std::string&>(), md5)) {
        stored.md5 = md5;
        arrived += (arrived.empty() ? "MD5 " : " with MD5 ") + md5.ToHex();
      }
      if (!arrived.empty()) text += ", the store received " + arrived;
    }
    return KROThreadError::Set(hr, KROUnicodeString(text));
  } catch (...) {
    // The text recorded before this call still stands, so only the added detail is lost.
    return hr;
  }
}

HRESULT KROZUBHttpWriter::Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) {
  if (FAILED(_failure)) return _failure;
  if (_committed) return STG_E_INVALIDFUNCTION;
  try {
    // For deflate _written counts compressed bytes, so only the size given by the caller is
    // compared with the one announced. For identity both must agree: 90 written of 100 announced
    // fails even if info says 100.
    if (info.size != _request.size ||
        (_request.encoding == KROZUBTransferEncoding::Identity && _written != info.size)) {
      stored.size = _written;
      return Fail(
          KRO_E_ZUB_SIZE_MISMATCH,
          std::to_string(_request.encoding == KROZUBTransferEncoding::Identity ? _written
                                                                               : info.size) +
              " bytes where " + std::to_string(_request.size) + " were announced");
    }
    // The MD5 given now comes first, then the one announced with the request, else none. The
    // pointer refers into info or _request, which both outlast the sending.
    const KROMD5* md5 = Known(info.md5)     ? &info.md5
                        : _request.expected ? &*_request.expected
                                            : nullptr;
    if (_request.expected && Known(info.md5) && !(*_request.expected == info.md5)) {
      return Fail(KRO_E_ZUB_CHECKSUM_MISMATCH, "the MD5 given at the end is not the one announced");
    }
    HRESULT hr = S_OK;
    // No exchange means the bytes never outgrew the hold limit; an empty stream, written to or
    // not, comes this way too.
    if (!_exchange) {
      // Every byte is still here: the whole stream goes now, and again when it may.
      KROZUBHttpRetry retry(_connection.Caller().Options(), _connection.Caller().ActionUrl());
      for (;;) {
        // Start has already spent the writer when it fails, so its code is returned as it is.
        if (hr = Start(md5, retry, nullptr, 0); FAILED(hr)) return hr;
        _exchange->EndBody(std::string());
        hr = Answer(stored);
        if (SUCCEEDED(hr)) break;
        if (Renewed(hr)) continue;
        if (_exchange->Status() == 401 || !KROZUBHttpFailure::MayRepeat(*_exchange, false) ||
            !retry.Again("PUT " + _connection.Caller().Url(_path), KROThreadError::Text().str())) {
          break;
        }
      }
    } else {
      // A trailer is due only when the MD5 became known after the request began. If it was
      // announced at the start it is in the header already, and the body ends without one.
      const bool trailer = md5 != nullptr && !_headerMd5;
      if (trailer) _sentMd5 = *md5;
      _exchange->EndBody(trailer ? "X-KRO-MD5: " + md5->ToHex() : std::string());
      if (hr = Answer(stored); FAILED(hr)) hr = Refused(hr);
    }
    if (FAILED(hr)) return Spend(hr);
    _exchange.reset();
    std::string().swap(_held);
    _committed = true;
    return S_OK;
  } catch (...) {
    return Spend(KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString()));
  }
}
