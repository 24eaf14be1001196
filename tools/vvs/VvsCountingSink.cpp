/*
 * Gives each stream name one counter, which its lock bytes update and Received reads after the
 * checkout.
 */
#include "VvsCountingSink.h"

#include <new>

#include "VvsCountingLockBytes.h"

HRESULT VvsCountingSink::getOutStream(KROILockBytes2*& oStream, const KROUnicodeString& name,
                                      int archive) {
  oStream = nullptr;
  if (archive != 0) return S_FALSE;
  try {
    // A map's elements do not move, so the reference holds while other streams are added.
    std::uint64_t& reached = _received[name.str()];
    reached = 0;
    oStream = new VvsCountingLockBytes(reached);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

bool VvsCountingSink::Received(const std::string& name, std::uint64_t& bytes) const {
  const auto found = _received.find(name);
  if (found == _received.end()) return false;
  bytes = found->second;
  return true;
}
