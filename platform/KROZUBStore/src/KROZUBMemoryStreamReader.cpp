/*
 * Hands out the bytes of a held stream piece by piece, from _offset onwards.
 */
#include "KROZUBMemoryStreamReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

KROZUBMemoryStreamReader::KROZUBMemoryStreamReader(KROZUBMemoryStreams::Stream stream)
    : _stream(std::move(stream)) {}

HRESULT KROZUBMemoryStreamReader::Read(void* data, std::size_t size, std::size_t* read) {
  if (read == nullptr || (data == nullptr && size != 0)) return E_INVALIDARG;
  // A stream of 10 bytes read 4 at a time gives 4, 4, 2 and then 0 with S_OK, which marks the end.
  // _offset never passes the size, so the subtraction cannot wrap.
  const std::size_t count = std::min(size, _stream->bytes.size() - _offset);
  if (count != 0) std::memcpy(data, _stream->bytes.data() + _offset, count);
  _offset += count;
  *read = count;
  return S_OK;
}
