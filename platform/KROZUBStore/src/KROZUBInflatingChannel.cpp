#include "KROZUBInflatingChannel.h"

#include <algorithm>
#include <limits>

namespace {
constexpr std::size_t kOutputBuffer = 256 * 1024;
}  // namespace

KROZUBInflatingChannel::KROZUBInflatingChannel(KROZUBStreamWriter& writer,
                                               std::uint64_t expectedSize)
    : _writer(writer), _expectedSize(expectedSize), _out(kOutputBuffer) {
  const int rc = inflateInit(&_stream);
  if (rc != Z_OK) _state = rc == Z_MEM_ERROR ? E_OUTOFMEMORY : E_FAIL;
}

// inflateEnd also accepts a stream whose inflateInit failed.
KROZUBInflatingChannel::~KROZUBInflatingChannel() { inflateEnd(&_stream); }

HRESULT KROZUBInflatingChannel::Inflate() {
  do {
    _stream.next_out = _out.data();
    _stream.avail_out = static_cast<uInt>(_out.size());
    const int rc = inflate(&_stream, Z_NO_FLUSH);
    if (rc == Z_MEM_ERROR) return E_OUTOFMEMORY;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return E_FAIL;
    const std::size_t produced = _out.size() - _stream.avail_out;
    if (produced > _expectedSize - _written) return E_FAIL;
    if (produced != 0) {
      const HRESULT hr = _writer.Write(_out.data(), produced);
      if (FAILED(hr)) return hr;
      _written += produced;
    }
    if (rc == Z_STREAM_END) {
      _ended = true;
      return _stream.avail_in == 0 ? S_OK : E_FAIL;
    }
    if (rc == Z_BUF_ERROR) return S_OK;  // no progress possible: all input is used
  } while (_stream.avail_out == 0 || _stream.avail_in != 0);
  return S_OK;
}

HRESULT KROZUBInflatingChannel::Receive(const void* data, std::size_t size) {
  if (FAILED(_state)) return _state;
  if (size == 0) return S_OK;
  if (_ended) return _state = E_FAIL;
  const auto* bytes = static_cast<const Bytef*>(data);
  while (size != 0) {
    const std::size_t piece = std::min<std::size_t>(size, std::numeric_limits<uInt>::max());
    _stream.next_in = bytes;
    _stream.avail_in = static_cast<uInt>(piece);
    _state = Inflate();
    if (FAILED(_state)) return _state;
    if (_ended && size != piece) return _state = E_FAIL;
    bytes += piece;
    size -= piece;
  }
  return S_OK;
}

HRESULT KROZUBInflatingChannel::Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) {
  if (FAILED(_state)) return _state;
  if (!_ended) return _state = E_FAIL;
  return _writer.Commit(info, stored);
}
