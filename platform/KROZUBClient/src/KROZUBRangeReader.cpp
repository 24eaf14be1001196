#include "KROZUBRangeReader.h"

#include <algorithm>
#include <utility>

KROZUBRangeReader::KROZUBRangeReader(std::unique_ptr<KROZUBStreamReader> inner,
                                     std::uint64_t offset, std::uint64_t length)
    : _inner(std::move(inner)), _toSkip(offset), _left(length) {}

HRESULT KROZUBRangeReader::Skip() {
  unsigned char scratch[64 * 1024];
  while (_toSkip > 0) {
    std::size_t got = 0;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(_toSkip, sizeof scratch));
    if (const HRESULT hr = _inner->Read(scratch, want, &got); FAILED(hr)) return hr;
    if (got == 0) return KRO_E_ZUB_SIZE_MISMATCH;
    _toSkip -= got;
  }
  return S_OK;
}

HRESULT KROZUBRangeReader::Read(void* data, std::size_t size, std::size_t* read) {
  *read = 0;
  if (const HRESULT hr = Skip(); FAILED(hr)) return hr;
  if (_left == 0) return S_OK;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(_left, size));
  if (const HRESULT hr = _inner->Read(data, want, read); FAILED(hr)) return hr;
  _left -= *read;
  return S_OK;
}
