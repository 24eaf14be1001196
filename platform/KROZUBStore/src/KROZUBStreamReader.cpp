/*
 * Skips ahead in a stream by reading and discarding up to 64 KiB at a time; a stream that ends
 * early still gives S_OK.
 */
#include <algorithm>
#include <array>

#include "KROZUBStreamTypes.h"

HRESULT KROZUBStreamReader::Skip(std::uint64_t count) {
  std::array<char, 64 * 1024> scratch;
  while (count > 0) {
    std::size_t got = 0;
    const HRESULT hr =
        Read(scratch.data(),
             static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch.size())), &got);
    if (FAILED(hr)) return hr;
    if (got == 0) break;
    count -= got;
  }
  return S_OK;
}
