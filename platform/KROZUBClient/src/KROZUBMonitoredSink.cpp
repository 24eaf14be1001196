/*
 * Passes checkout events on to the output stream source and to the monitor. Without a monitor the
 * events are dropped and streams are still delivered.
 */
#include "KROZUBMonitoredSink.h"

HRESULT KROZUBMonitoredSink::OutStream(KROILockBytes2*& stream, const KROUnicodeString& name,
                                       int archive) {
  stream = nullptr;
  return _sink.getOutStream(stream, name, archive);
}

void KROZUBMonitoredSink::StartFile(const KROUnicodeString& name, std::uint64_t size) {
  if (_monitor) _monitor->StartFile(name, size);
}

void KROZUBMonitoredSink::UpdateStatus(std::uint32_t status) {
  if (_monitor) _monitor->UpdateStatus(status);
}

void KROZUBMonitoredSink::EndFile() {
  if (_monitor) _monitor->EndFile();
}

// The code is not passed on: the monitor gets only the name and the text, each as a copy of the
// caller's const string.
void KROZUBMonitoredSink::PushError(const KROUnicodeString& name, HRESULT /*hr*/,
                                    const KROUnicodeString& text) {
  if (!_monitor) return;
  KROUnicodeString file = name;
  KROUnicodeString error = text;
  _monitor->PushError(file, error);
}
