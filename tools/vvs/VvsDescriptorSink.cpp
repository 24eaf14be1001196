/*
 * Hands out writers for one named stream, all sharing one record of progress.
 */
#include "VvsDescriptorSink.h"

#include <new>

HRESULT VvsDescriptorSink::getOutStream(KROILockBytes2*& oStream, const KROUnicodeString& name,
                                        int archive) {
  oStream = nullptr;
  if (archive != 0 || name.str() != _name) return S_FALSE;
  try {
    oStream = new VvsDescriptorLockBytes(_fd, _writes);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Stays false when the allocation above failed.
  _asked = true;
  return S_OK;
}
