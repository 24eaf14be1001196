/*
 * Serves a stream from one chunk in memory, refilled as the caller reads past it. Open fills the
 * first chunk and checks the object against its record before a reader is handed out; Read copies
 * from the chunk and has FetchNext replace it once used up. The offset of the next byte to hand
 * over is _position less what is left of _chunk, and Read and Skip both keep to that. A failed
 * fetch is final for the reader.
 */
#include "KROZUBS3StreamReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "KROExceptionResult.h"
#include "KROZUBS3Record.h"
#include "KROZUBS3Request.h"
#include "KROZUBStoreFailure.h"

namespace {
// The whole length in a "Content-Range: bytes FIRST-LAST/TOTAL" header; false without one.
bool TotalOf(const std::string& range, std::uint64_t& total) {
  // "bytes 0-1048575/5000000" gives 5000000. The number must run to the end of the header, so an
  // unknown total, written "*", is refused.
  const std::size_t slash = range.rfind('/');
  if (slash == std::string::npos) return false;
  const char* end = range.data() + range.size();
  const auto [at, error] = std::from_chars(range.data() + slash + 1, end, total);
  return error == std::errc() && at == end;
}
}  // namespace

KROZUBS3StreamReader::KROZUBS3StreamReader(std::shared_ptr<const KROZUBS3Connection> connection,
                                           KROUnicodeString name)
    : _connection(std::move(connection)), _name(std::move(name)) {}

HRESULT KROZUBS3StreamReader::Open(std::shared_ptr<const KROZUBS3Connection> connection,
                                   const KROUnicodeString& name,
                                   std::unique_ptr<KROZUBStreamReader>& reader) {
  reader.reset();
  return KROGuard([&]() -> HRESULT {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<KROZUBS3StreamReader> opened(
        new KROZUBS3StreamReader(std::move(connection), name));
    const HRESULT hr = opened->FetchFirst();
    if (FAILED(hr)) return hr;
    reader = std::move(opened);
    return S_OK;
  });
}

HRESULT KROZUBS3StreamReader::FetchFirst() {
  // Received into a buffer nobody clears: most streams are far shorter than it.
  const std::unique_ptr<char[]> first(new char[kFirstSize]);
  _chunk.clear();
  _chunkAt = 0;
  const std::string key = _connection->KeyOf(_name.str());
  KROZUBS3Request request(*_connection, "GET", key);
  request.AddHeader("Range: bytes=0-" + std::to_string(kFirstSize - 1));
  request.ReceiveInto(first.get(), kFirstSize);
  KROZUBS3Reply reply;
  HRESULT hr = request.Perform(reply, "Reading", _name);
  const auto damaged = [&](const char* why) {
    return KROZUBStoreFailure::Record(KRO_E_ZUB_STREAM_DAMAGED, "Reading", _name,
                                      _connection->StoreName(), why);
  };
  // Tested ahead of hr, so that this status leads to the HEAD whatever result Perform gave for it.
  if (reply.status == 416) {
    // A range of an empty object cannot be satisfied: learn its record from its head.
    KROZUBS3Request head(*_connection, "HEAD", key);
    hr = head.Perform(reply, "Reading", _name);
    if (FAILED(hr)) return hr;
    if (!KROZUBS3Record::From(reply, _info)) return damaged("the object has no record");
    if (_info.size != 0 || reply.Header("content-length") != "0") {
      return damaged("the object's length is not the recorded size");
    }
    _etag = reply.Header("etag");
    return _etag.empty() ? damaged("the object has no ETag") : S_OK;
  }
  if (FAILED(hr)) return hr;
  if (!KROZUBS3Record::From(reply, _info)) return damaged("the object has no record");
  // A 206 brings only a range and names the whole length in Content-Range; otherwise the bytes
  // received are taken as the whole object.
  std::uint64_t total = reply.received;
  if (reply.status == 206 && !TotalOf(reply.Header("content-range"), total)) {
    return damaged("the answer has no length");
  }
  if (total != _info.size) return damaged("the object's length is not the recorded size");
  _etag = reply.Header("etag");
  if (_etag.empty()) return damaged("the object has no ETag");
  // A recorded size of 3,000,000 must bring exactly 1,048,576 bytes here, a size of 10 exactly 10.
  if (reply.received != std::min<std::uint64_t>(kFirstSize, _info.size)) {
    return damaged("fewer bytes came than the recorded size");
  }
  // Copied at its real length, so a short stream does not keep a 1 MiB buffer for the reader's
  // life.
  _chunk.assign(first.get(), first.get() + reply.received);
  _position = reply.received;
  return S_OK;
}

HRESULT KROZUBS3StreamReader::FetchNext() {
  if (!_ahead) {
    _ahead = std::make_unique<KROZUBS3ReadAhead>(_connection, _name, _etag, _position, _info.size);
  }
  _chunkAt = 0;
  const HRESULT hr = _ahead->Next(_chunk);
  if (FAILED(hr)) return hr;
  // Read comes here only while _position is short of the recorded size, so an empty chunk means
  // the stream ended early.
  if (_chunk.empty()) {
    return KROZUBStoreFailure::Record(KRO_E_ZUB_STREAM_DAMAGED, "Reading", _name,
                                      _connection->StoreName(),
                                      "fewer bytes came than the recorded size");
  }
  _position += _chunk.size();
  return S_OK;
}

HRESULT KROZUBS3StreamReader::Read(void* data, std::size_t size, std::size_t* read) {
  if (read == nullptr || (data == nullptr && size > 0)) return E_INVALIDARG;
  *read = 0;
  if (FAILED(_failure)) return _failure;
  if (_chunkAt == _chunk.size()) {
    // The end of the stream is S_OK with no bytes read. A read of size 0 starts no request.
    if (_position == _info.size || size == 0) return S_OK;
    const HRESULT hr = KROGuard([&] { return FetchNext(); });
    // Kept, so that later calls of Read and Skip return the same failure instead of going on after
    // a gap.
    if (FAILED(hr)) return _failure = hr;
  }
  // Hands over at most the rest of the chunk: with 100 bytes left, a read of 500 gives 100, and
  // the caller has to call again for more.
  const std::size_t take = std::min(size, _chunk.size() - _chunkAt);
  std::memcpy(data, _chunk.data() + _chunkAt, take);
  _chunkAt += take;
  *read = take;
  return S_OK;
}

HRESULT KROZUBS3StreamReader::Skip(std::uint64_t count) {
  if (FAILED(_failure)) return _failure;
  // With _position at 1,048,576 and 48,576 bytes held, the caller stands at 1,000,000. Skipping
  // 100,000 moves _position by the 51,424 not held, to 1,100,000. A skip past the end stops at the
  // recorded size.
  const std::uint64_t held = _chunk.size() - _chunkAt;
  if (count <= held) {
    _chunkAt += static_cast<std::size_t>(count);
    return S_OK;
  }
  // Drop what is held and fetched ahead; the next read starts further in.
  _position = std::min(_info.size, _position + (count - held));
  _chunk.clear();
  _chunkAt = 0;
  // The old read-ahead runs on from the former offset; without it FetchNext starts a new one at
  // _position.
  _ahead.reset();
  return S_OK;
}
