/*
 * Converts the name to KROSysTSUnicodeString and forwards to the overload that takes that type,
 * passing the other arguments and the result through unchanged.
 */
#include "KROTSOutputStreamSource.h"

HRESULT KROTSOutputStreamSource::getOutStream(KROILockBytes2*& oStream,
                                              const KROUnicodeString& name, int archive) {
  return getOutStream(oStream, KROSysTSUnicodeString(name), archive);
}

HRESULT KROTSOutputStreamSource::getCorelatedOutStream(KROILockBytes2*& oStream,
                                                       const KROUnicodeString& name) {
  return getCorelatedOutStream(oStream, KROSysTSUnicodeString(name));
}
