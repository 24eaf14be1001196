/*
 * Offers no correlated output stream: the caller gets null and E_NOTIMPL.
 */
#include "KROOutputStreamSource.h"

HRESULT KROOutputStreamSource::getCorelatedOutStream(KROILockBytes2*& oStream,
                                                     const KROUnicodeString& /*name*/) {
  oStream = nullptr;
  return E_NOTIMPL;
}
