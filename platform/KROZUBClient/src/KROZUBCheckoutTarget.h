// KROZUBCheckoutTarget: the sink and the monitor of a checkout as one download loop sees
// them, so the same loop serves the plain client (KROOutputStreamSource and
// KROIZUBClientMonitor) and the multi-threaded one (the thread-safe pair). An
// implementation must be safe for every thread that the checkout runs on.
#pragma once

#include <cstdint>

#include "KROILockBytes2.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROZUBCheckoutTarget {
 public:
  // The sink's getOutStream: S_OK with a lock bytes (one reference, for the caller),
  // S_FALSE or a null stream when the sink does not want the stream, or a failure.
  // archive 0 asks for one stream, 1 for a zip archive.
  virtual HRESULT OutStream(KROILockBytes2*& stream, const KROUnicodeString& name, int archive) = 0;
  // Progress of one stream; status is the bytes of it moved so far.
  virtual void StartFile(const KROUnicodeString& name, std::uint64_t size) = 0;
  virtual void UpdateStatus(std::uint32_t status) = 0;
  virtual void EndFile() = 0;
  // One failure: the stream's name (empty when it concerns the whole call), its code and
  // its text.
  virtual void PushError(const KROUnicodeString& name, HRESULT hr,
                         const KROUnicodeString& text) = 0;

 protected:
  ~KROZUBCheckoutTarget() = default;
};
