/*
 * Implements the observer by delegation: each call runs the same method of _target on the caller's
 * thread, and nothing is stored here.
 */
#include "KROVVSForwardingObserver.h"

#include <utility>

HRESULT KROVVSForwardingObserver::Start(std::uint64_t totalSize, int streamCount) {
  return _target.Start(totalSize, streamCount);
}

HRESULT KROVVSForwardingObserver::StartFile(KROUnicodeString fileName, std::uint64_t size) {
  return _target.StartFile(std::move(fileName), size);
}

HRESULT KROVVSForwardingObserver::EndFile() { return _target.EndFile(); }

HRESULT KROVVSForwardingObserver::UpdateStatus(std::uint32_t status) {
  return _target.UpdateStatus(status);
}

HRESULT KROVVSForwardingObserver::End() { return _target.End(); }

HRESULT KROVVSForwardingObserver::PushError(KROUnicodeString& file, KROUnicodeString& error) {
  // Both strings go on by reference, so the caller sees whatever the target writes into them.
  return _target.PushError(file, error);
}
