// KROTSOutputStreamSource: the thread-safe sink of a multi-threaded checkout. The download
// threads call slots 3 and 4 concurrently; the names travel as thread-safe strings. The
// inherited slots 0 and 1 forward to them.
#pragma once

#include "KROOutputStreamSource.h"
#include "KROSysTSUnicodeString.h"
#include "KROSysTSVectorOfUnicodeString.h"
#include "KROZUBClient_export.h"

class KROZUBCLIENT_EXPORT KROTSOutputStreamSource : public KROOutputStreamSource {
 public:
  HRESULT getOutStream(KROILockBytes2*& oStream, const KROUnicodeString& name,
                       int archive) override;
  HRESULT getCorelatedOutStream(KROILockBytes2*& oStream, const KROUnicodeString& name) override;
  ~KROTSOutputStreamSource() override = default;
  virtual HRESULT getOutStream(KROILockBytes2*& oStream, const KROSysTSUnicodeString& name,
                               int archive) = 0;
  virtual HRESULT getCorelatedOutStream(KROILockBytes2*& oStream,
                                        const KROSysTSUnicodeString& name) = 0;
  // The paths of the zip archives created so far, in creation order.
  virtual KROSysTSVectorOfUnicodeString getZOutStreams() = 0;
  virtual int getStreamCount() = 0;
};
