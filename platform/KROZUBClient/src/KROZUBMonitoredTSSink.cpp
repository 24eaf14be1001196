/*
 * Converts the strings of each event to the thread-safe kind and forwards it at once. It takes no
 * lock and changes no member, so its threads meet only in the source and the monitor.
 */
#include "KROZUBMonitoredTSSink.h"

HRESULT KROZUBMonitoredTSSink::OutStream(KROILockBytes2*& stream, const KROUnicodeString& name,
                                         int archive) {
  stream = nullptr;
  return _sink.getOutStream(stream, KROSysTSUnicodeString(name), archive);
}

void KROZUBMonitoredTSSink::StartFile(const KROUnicodeString& name, std::uint64_t size) {
  _monitor.StartFile(KROSysTSUnicodeString(name), size);
}

void KROZUBMonitoredTSSink::UpdateStatus(std::uint32_t status) { _monitor.UpdateStatus(status); }

void KROZUBMonitoredTSSink::EndFile() { _monitor.EndFile(); }

void KROZUBMonitoredTSSink::PushError(const KROUnicodeString& name, HRESULT hr,
                                      const KROUnicodeString& text) {
  _monitor.PushError(KROSysTSUnicodeString(name), KROSysTSUnicodeString(text));
  // The code follows the text as a second call.
  _monitor.SetReturnCode(hr);
}
