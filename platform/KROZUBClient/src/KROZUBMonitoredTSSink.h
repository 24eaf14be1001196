// KROZUBMonitoredTSSink: the checkout target of KROZUBClient::CheckoutMT: a thread-safe
// output stream source (asked through its thread-safe slot) and a thread-safe monitor;
// a failure is pushed as an error and its code given to SetReturnCode. Safe for all the
// download threads at once, as far as the source and monitor are.
#pragma once

#include "KROIZUBClientMonitorTS.h"
#include "KROTSOutputStreamSource.h"
#include "KROZUBCheckoutTarget.h"

class KROZUBMonitoredTSSink final : public KROZUBCheckoutTarget {
 public:
  // Both must outlive the object.
  KROZUBMonitoredTSSink(KROTSOutputStreamSource& sink, KROIZUBClientMonitorTS& monitor)
      : _sink(sink), _monitor(monitor) {}

  HRESULT OutStream(KROILockBytes2*& stream, const KROUnicodeString& name, int archive) override;
  void StartFile(const KROUnicodeString& name, std::uint64_t size) override;
  void UpdateStatus(std::uint32_t status) override;
  void EndFile() override;
  void PushError(const KROUnicodeString& name, HRESULT hr, const KROUnicodeString& text) override;

 private:
  KROTSOutputStreamSource& _sink;
  KROIZUBClientMonitorTS& _monitor;
};
