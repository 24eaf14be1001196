/*
 * Serves a stored stream through one or more GETs that together look like one unbroken read. Open
 * runs the first Fetch, so the stream's record is in before the caller gets the reader; Read then
 * drains _exchange and calls Fetch again when a transfer was cut. Fetch repeats Request, and
 * Request hands good answers to TakeHeaders, which pins the ETag and narrows _end. _position moves
 * only when bytes are handed over, so every new GET starts there. Fetch and Read draw on the same
 * _retry, so their repeats share one allowance.
 */
#include "KROZUBHttpReader.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>

#include "KROExceptionResult.h"
#include "KROThreadError.h"
#include "KROZUBHttpConnection.h"
#include "KROZUBHttpFailure.h"

namespace {

// Stands for an end not known yet; TakeHeaders replaces it with the stream's size.
constexpr std::uint64_t kOpenEnd = std::numeric_limits<std::uint64_t>::max();
// An error answer's body is short JSON; more is not read.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;

// Accepts plain decimal digits only: a sign, a space, trailing text as in "12x", an empty text or
// a value beyond 64 bits gives false.
bool ReadNumber(const std::string& text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && at == end && !text.empty();
}

}  // namespace

HRESULT KROZUBHttpReader::Open(KROZUBHttpConnection& connection, const KROUnicodeString& name,
                               const KROZUBByteRange& range,
                               std::unique_ptr<KROZUBStreamReader>& reader) {
  reader.reset();
  try {
    auto opened = std::make_unique<KROZUBHttpReader>(connection, name, range);
    if (const HRESULT hr = opened->Fetch(); FAILED(hr)) return hr;
    reader = std::move(opened);
    return S_OK;
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}

// Offset 100 with length 50 ends at 150. The comparison subtracts rather than adds, so a huge
// length becomes kOpenEnd instead of wrapping round. _path is built from _name, which must stay
// declared before it.
KROZUBHttpReader::KROZUBHttpReader(KROZUBHttpConnection& connection, KROUnicodeString name,
                                   const KROZUBByteRange& range)
    : _connection(connection),
      _name(std::move(name)),
      _path("/streams/" + KROZUBHttpCaller::Segment(_name.str())),
      _retry(connection.Caller().Options(), connection.Caller().ActionUrl()),
      _session(connection),
      _position(range.offset),
      _end(range.length > kOpenEnd - range.offset ? kOpenEnd : range.offset + range.length) {}

HRESULT KROZUBHttpReader::TakeHeaders() {
  const std::string size = _exchange->Header("X-KRO-Size");
  const std::string md5 = _exchange->Header("X-KRO-MD5");
  KROZUBStreamInfo info;
  // The size is required, while the MD5 may be absent but must parse when present.
  if (!ReadNumber(size, info.size) || (!md5.empty() && !KROMD5::FromHex(md5, info.md5))) {
    return KROZUBHttpFailure::Record(
        E_FAIL, _connection.Caller().ActionUrl(),
        "GET " + _exchange->Sent().shown + " answered no readable X-KRO-Size or X-KRO-MD5");
  }
  const std::string etag = _exchange->Header("ETag");
  // The first answer sets the record; later ones must match it in ETag, size and MD5, or bytes of
  // two versions could be joined.
  if (_etag.empty()) {
    _etag = etag;
    _info = info;
  } else if (etag != _etag || info.size != _info.size || !(info.md5 == _info.md5)) {
    return KROZUBHttpFailure::Record(KRO_E_ZUB_RETRYABLE, _connection.Caller().ActionUrl(),
                                     "stream " + _name.str() + " changed while it was read");
  }
  // A range up to 150 of a stream of 120 bytes ends at 120. The end can only shrink.
  _end = std::min(_end, _info.size);
  return S_OK;
}

HRESULT KROZUBHttpReader::Request() {
  const KROZUBHttpCaller& caller = _connection.Caller();
  KROZUBHttpExchange::Request request;
  std::string credential;
  if (const HRESULT hr = _session.Credential(credential); FAILED(hr)) return hr;
  request.url = caller.Url(_path);
  request.shown = request.url;
  request.headers.push_back("Authorization: " + credential);
  credential.assign(credential.size(), '\0');
  const bool resumed = !_etag.empty();
  // HTTP ranges include their last byte, so _position 100 and _end 150 give "bytes=100-149". An
  // empty range cannot be written that way: offset 5 with length 0 sends "bytes=5-", and Read then
  // stops at once because _position has reached _end.
  if (_position > 0 || _end != kOpenEnd) {
    std::string range = "Range: bytes=" + std::to_string(_position) + "-";
    if (_end != kOpenEnd && _end > _position) range += std::to_string(_end - 1);
    request.headers.push_back(std::move(range));
  }
  if (resumed) request.headers.push_back("If-Match: " + _etag);
  _exchange = std::make_unique<KROZUBHttpExchange>(caller.Pool(), caller.Options());
  if (const HRESULT hr = _exchange->Start(std::move(request)); FAILED(hr)) {
    return KROZUBHttpFailure::RecordStart(hr, caller.ActionUrl(), caller.Options(),
                                          "GET " + caller.Url(_path));
  }
  _exchange->AwaitHeaders();
  const long status = _exchange->Status();
  // A server that ignores Range sends the stream from byte 0, which fits only when _position is 0.
  // Bytes past a shorter range do not reach the caller, since Read stops at _end.
  if (status == 200 && _position == 0) return TakeHeaders();
  if (status == 206) return TakeHeaders();
  if (status == 416) {
    // The range starts at or past the end: a reader without bytes.
    const HRESULT hr = TakeHeaders();
    // Makes Read report the end at once. With _exchange dropped, Fetch also returns a failure of
    // TakeHeaders without another try.
    _end = _position;
    _exchange.reset();
    return hr;
  }
  std::string body;
  if (status != 0) _exchange->ReceiveAll(body, kErrorBodyLimit);
  if (status == 412) {
    return KROZUBHttpFailure::Record(KRO_E_ZUB_RETRYABLE, caller.ActionUrl(),
                                     "stream " + _name.str() + " changed while it was read (GET " +
                                         caller.Url(_path) + " answered HTTP 412); read it again");
  }
  // Only reached with _position above 0, where these bytes would be the wrong ones.
  if (status == 200) {
    return KROZUBHttpFailure::Record(
        E_FAIL, caller.ActionUrl(),
        "GET " + caller.Url(_path) + " answered the whole stream to a range request");
  }
  return KROZUBHttpFailure::Record(caller.ActionUrl(), *_exchange, body);
}

HRESULT KROZUBHttpReader::Fetch() {
  for (;;) {
    const HRESULT hr = Request();
    if (SUCCEEDED(hr)) return hr;
    // A GET sends no body: it can always be sent again with a new session.
    if (_exchange &&
        _session.Renew(_exchange->Status(), "GET " + _connection.Caller().Url(_path))) {
      _exchange.reset();
      continue;
    }
    // Again must stay last, as it spends a try and sleeps. Its reason is the text Request has just
    // recorded for this thread.
    if (!_exchange || !KROZUBHttpFailure::MayRepeat(*_exchange, true) ||
        !_retry.Again("GET " + _connection.Caller().Url(_path), KROThreadError::Text().str())) {
      _exchange.reset();
      return hr;
    }
  }
}

// S_OK with no bytes for a size above 0 means the end. It is noticed on the call after the last
// byte, and until then _exchange is kept.
HRESULT KROZUBHttpReader::Read(void* data, std::size_t size, std::size_t* read) {
  if (read == nullptr || (data == nullptr && size > 0)) return E_INVALIDARG;
  *read = 0;
  // A failure is final: later calls return the same code without contacting the server.
  if (FAILED(_failure)) return _failure;
  if (size == 0) return S_OK;
  try {
    for (;;) {
      if (_position >= _end) {
        _exchange.reset();
        return S_OK;
      }
      if (_exchange) {
        std::size_t got = 0;
        // Never asks past _end: a 4096-byte buffer with 100 bytes left asks for 100.
        _exchange->Receive(
            data, static_cast<std::size_t>(std::min<std::uint64_t>(size, _end - _position)), got);
        // Bytes that arrived are handed over without looking at the transfer's result; a break
        // shows on a later call that gets none.
        if (got > 0) {
          _position += got;
          *read = got;
          return S_OK;
        }
        // Cut short (or fewer bytes than asked for): go on from the last byte handed over.
        HRESULT hr =
            _exchange->Result() != CURLE_OK
                ? KROZUBHttpFailure::Record(_connection.Caller().ActionUrl(), *_exchange, {})
                : KROZUBHttpFailure::Record(
                      KRO_E_ZUB_RETRYABLE, _connection.Caller().ActionUrl(),
                      "GET " + _exchange->Sent().shown + " ended before the bytes it announced");
        // A transfer that ended with CURLE_OK but too few bytes skips MayRepeat, which would
        // refuse it for its 200 or 206 status. After a cut at byte 400 of 1000, the next Fetch
        // asks for "bytes=400-999".
        if ((_exchange->Result() != CURLE_OK && !KROZUBHttpFailure::MayRepeat(*_exchange, true)) ||
            !_retry.Again("GET " + _connection.Caller().Url(_path) + " from byte " +
                              std::to_string(_position),
                          KROThreadError::Text().str())) {
          _exchange.reset();
          return _failure = hr;
        }
        _exchange.reset();
      }
      if (const HRESULT hr = Fetch(); FAILED(hr)) return _failure = hr;
    }
  } catch (...) {
    _exchange.reset();
    return _failure = KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}
