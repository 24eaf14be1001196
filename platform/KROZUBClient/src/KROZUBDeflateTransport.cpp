/*
 * Compresses the bytes given to Send and passes them to a stream writer, holding at most one
 * output buffer at a time. Commit ends the zlib stream before it commits the writer. The first
 * failure is kept in _state and returned by later calls.
 */
#include "KROZUBDeflateTransport.h"

#include <algorithm>
#include <limits>

namespace {
constexpr std::size_t kOutputBuffer = 256 * 1024;
}  // namespace

KROZUBDeflateTransport::KROZUBDeflateTransport(KROZUBStreamWriter& writer)
    : _writer(writer), _out(kOutputBuffer) {
  const int rc = deflateInit(&_stream, Z_BEST_SPEED);
  if (rc != Z_OK) _state = rc == Z_MEM_ERROR ? E_OUTOFMEMORY : E_FAIL;
}

// deflateEnd also accepts a stream whose deflateInit failed.
KROZUBDeflateTransport::~KROZUBDeflateTransport() { deflateEnd(&_stream); }

HRESULT KROZUBDeflateTransport::Pump(int flush) {
  int rc = Z_OK;
  do {
    _stream.next_out = _out.data();
    _stream.avail_out = static_cast<uInt>(_out.size());
    rc = deflate(&_stream, flush);
    // Other codes are let through, as zlib gives Z_BUF_ERROR harmlessly when a repeated call finds
    // nothing more to do.
    if (rc == Z_STREAM_ERROR) return E_FAIL;
    const std::size_t produced = _out.size() - _stream.avail_out;
    if (produced != 0) {
      const HRESULT hr = _writer.Write(_out.data(), produced);
      if (FAILED(hr)) return hr;
    }
  } while (_stream.avail_out == 0);
  // With Z_FINISH and room left in the buffer, zlib has written the whole stream.
  if (flush == Z_FINISH && rc != Z_STREAM_END) return E_FAIL;
  return S_OK;
}

HRESULT KROZUBDeflateTransport::Send(const void* data, std::size_t size) {
  if (_finished) return E_FAIL;
  if (FAILED(_state)) return _state;
  const auto* bytes = static_cast<const Bytef*>(data);
  while (size != 0) {
    // zlib counts input in uInt, so larger blocks go in pieces.
    const std::size_t piece = std::min<std::size_t>(size, std::numeric_limits<uInt>::max());
    _stream.next_in = bytes;
    _stream.avail_in = static_cast<uInt>(piece);
    _state = Pump(Z_NO_FLUSH);
    if (FAILED(_state)) return _state;
    bytes += piece;
    size -= piece;
  }
  return S_OK;
}

HRESULT KROZUBDeflateTransport::Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) {
  if (_finished) return E_FAIL;
  if (FAILED(_state)) return _state;
  _stream.next_in = nullptr;
  _stream.avail_in = 0;
  _state = Pump(Z_FINISH);
  if (FAILED(_state)) return _state;
  // Set before the writer commits, so a second Commit is refused even if that fails.
  _finished = true;
  return _writer.Commit(info, stored);
}
