/*
 * Serves a window of an inner reader: the first Read skips to the offset, and each Read is cut to
 * what is left of the length.
 */
#include "KROZUBRangeReader.h"

#include <algorithm>
#include <utility>

KROZUBRangeReader::KROZUBRangeReader(std::unique_ptr<KROZUBStreamReader> inner,
                                     std::uint64_t offset, std::uint64_t length)
    : _inner(std::move(inner)), _toSkip(offset), _left(length) {}

HRESULT KROZUBRangeReader::Read(void* data, std::size_t size, std::size_t* read) {
  *read = 0;
  if (_toSkip > 0) {
    // For a size of 100, offset 100 passes and 101 fails.
    if (_toSkip > _inner->Info().size) return KRO_E_ZUB_SIZE_MISMATCH;
    if (const HRESULT hr = _inner->Skip(_toSkip); FAILED(hr)) return hr;
    _toSkip = 0;
  }
  if (_left == 0) return S_OK;
  // Compared in 64 bits, so a large _left is not truncated before the minimum is taken.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(_left, size));
  if (const HRESULT hr = _inner->Read(data, want, read); FAILED(hr)) return hr;
  // Counts the bytes delivered, not those wanted, so a short read loses nothing.
  _left -= *read;
  return S_OK;
}
