// KROZUBMonitoredSink: the checkout target of KROZUBClient::Checkout: an output stream
// source and a monitor that may be null (monitor results are not examined). For the
// thread that runs the checkout only.
#pragma once

#include "KROIZUBClientMonitor.h"
#include "KROOutputStreamSource.h"
#include "KROZUBCheckoutTarget.h"

class KROZUBMonitoredSink final : public KROZUBCheckoutTarget {
 public:
  // Both must outlive the object.
  KROZUBMonitoredSink(KROOutputStreamSource& sink, KROIZUBClientMonitor* monitor)
      : _sink(sink), _monitor(monitor) {}

  HRESULT OutStream(KROILockBytes2*& stream, const KROUnicodeString& name, int archive) override;
  void StartFile(const KROUnicodeString& name, std::uint64_t size) override;
  void UpdateStatus(std::uint32_t status) override;
  void EndFile() override;
  void PushError(const KROUnicodeString& name, HRESULT hr, const KROUnicodeString& text) override;

 private:
  KROOutputStreamSource& _sink;
  KROIZUBClientMonitor* _monitor;
};
