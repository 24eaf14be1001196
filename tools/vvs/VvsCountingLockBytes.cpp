/*
 * Keeps only the end of the furthest write, in the caller's counter, so bytes written twice are
 * not counted twice.
 */
#include "VvsCountingLockBytes.h"

#include <algorithm>

HRESULT VvsCountingLockBytes::WriteAt(std::uint64_t offset, const void*, ULONG count,
                                      ULONG* written) {
  // After 100 bytes at 0, a write of 10 at 50 leaves 100.
  _reached = std::max(_reached, offset + count);
  if (written != nullptr) *written = count;
  return S_OK;
}

HRESULT VvsCountingLockBytes::SetSize(std::uint64_t size) {
  _reached = size;
  return S_OK;
}

HRESULT VvsCountingLockBytes::Stat(KROSTATSTG* stat, std::uint32_t) {
  if (stat == nullptr) return E_INVALIDARG;
  stat->cbSize = _reached;
  return S_OK;
}

HRESULT VvsCountingLockBytes::Open(std::uint32_t, std::uint32_t, std::int64_t, std::int64_t*) {
  return S_OK;
}
