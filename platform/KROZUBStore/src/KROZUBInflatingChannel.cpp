/*
 * Inflates a zlib stream piece by piece into one fixed buffer and forwards the result to the inner
 * writer. Write feeds the input to Inflate, which drains the output and notes the end of the
 * compressed data; Commit goes through only after that end was seen. Refusals and failures while
 * writing are kept in _state, which later calls return.
 */
#include "KROZUBInflatingChannel.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "KROZUBStoreFailure.h"

namespace {
constexpr std::size_t kOutputBuffer = 256 * 1024;
}  // namespace

KROZUBInflatingChannel::KROZUBInflatingChannel(std::unique_ptr<KROZUBStreamWriter> inner,
                                               std::uint64_t expectedSize, KROUnicodeString name,
                                               KROUnicodeString store)
    : _inner(std::move(inner)),
      _expectedSize(expectedSize),
      _name(std::move(name)),
      _store(std::move(store)),
      _out(kOutputBuffer) {
  const int rc = inflateInit(&_stream);
  if (rc == Z_MEM_ERROR) throw std::bad_alloc();
  if (rc != Z_OK) throw std::runtime_error("zlib cannot start inflating");
}

KROZUBInflatingChannel::~KROZUBInflatingChannel() { inflateEnd(&_stream); }

HRESULT KROZUBInflatingChannel::Refuse(const char* why, HRESULT hr) {
  _state = hr;
  return KROZUBStoreFailure::Record(_state, "cannot store", _name, _store, why);
}

HRESULT KROZUBInflatingChannel::Inflate() {
  // A full output buffer may mean that zlib holds more output, so the loop runs again even when
  // the input is used up.
  do {
    _stream.next_out = _out.data();
    _stream.avail_out = static_cast<uInt>(_out.size());
    const int rc = inflate(&_stream, Z_NO_FLUSH);
    if (rc == Z_MEM_ERROR) {
      _state = E_OUTOFMEMORY;
      return KROZUBStoreFailure::Record(_state, "cannot store", _name, _store,
                                        "no memory to inflate its bytes");
    }
    // Z_BUF_ERROR is no corruption: it comes when the previous round filled the buffer exactly and
    // nothing was left to do.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      return Refuse("its compressed bytes are corrupt");
    const std::size_t produced = _out.size() - _stream.avail_out;
    // Checked before the bytes are passed on, so _written stays within _expectedSize: with 90 of
    // 100 written, 11 more are refused.
    if (produced > _expectedSize - _written)
      return Refuse("its compressed bytes hold more than its announced size",
                    KRO_E_ZUB_SIZE_MISMATCH);
    if (produced != 0) {
      if (const HRESULT hr = _inner->Write(_out.data(), produced); FAILED(hr)) return _state = hr;
      _written += produced;
    }
    if (rc == Z_STREAM_END) {
      _ended = true;
      return _stream.avail_in == 0 ? S_OK : Refuse("bytes follow the end of its compressed data");
    }
    if (rc == Z_BUF_ERROR) return S_OK;  // no progress possible: all input is used
  } while (_stream.avail_out == 0 || _stream.avail_in != 0);
  return S_OK;
}

HRESULT KROZUBInflatingChannel::Write(const void* data, std::size_t size) {
  if (FAILED(_state)) return _state;
  if (size == 0) return S_OK;
  if (_ended) return Refuse("bytes follow the end of its compressed data");
  const auto* bytes = static_cast<const Bytef*>(data);
  while (size != 0) {
    // zlib counts its input in a uInt, so a larger size has to be fed in several pieces.
    const std::size_t piece = std::min<std::size_t>(size, std::numeric_limits<uInt>::max());
    _stream.next_in = bytes;
    _stream.avail_in = static_cast<uInt>(piece);
    if (const HRESULT hr = Inflate(); FAILED(hr)) return hr;
    // Inflate sees only the current piece; this catches data in the pieces after it.
    if (_ended && size != piece) return Refuse("bytes follow the end of its compressed data");
    bytes += piece;
    size -= piece;
  }
  return S_OK;
}

HRESULT KROZUBInflatingChannel::Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) {
  if (FAILED(_state)) return _state;
  // Without zlib's end marker its checksum of the original bytes was not verified, so a cut-off
  // transfer must not reach the inner Commit.
  if (!_ended) return Refuse("its compressed data ended early");
  return _inner->Commit(info, stored);
}
