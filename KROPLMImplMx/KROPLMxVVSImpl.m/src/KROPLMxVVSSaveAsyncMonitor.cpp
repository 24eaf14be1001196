#include "KROPLMxVVSSaveAsyncMonitor.h"

#include <new>

#include "KROFatalError.h"

KROPLMxVVSSaveAsyncMonitor::KROPLMxVVSSaveAsyncMonitor(KROVVSObserver* iObserver)
    : _pObserver(iObserver) {
  // The massive send always passes the observer it was given; a null one is a fault of
  // the caller that would otherwise surface as a crash in the middle of a transfer.
  if (_pObserver == nullptr) KROFatalError("KROPLMxVVSSaveAsyncMonitor: null observer");
}

KROPLMxVVSSaveAsyncMonitor::~KROPLMxVVSSaveAsyncMonitor() { _pObserver = nullptr; }

HRESULT KROPLMxVVSSaveAsyncMonitor::Start(std::uint64_t totalSize, int streamCount) {
  return _pObserver->Start(totalSize, streamCount);
}

HRESULT KROPLMxVVSSaveAsyncMonitor::StartFile(KROUnicodeString fileName, std::uint64_t size) {
  // The observer's parameter is a copy of ours; each side disposes of its own.
  try {
    return _pObserver->StartFile(fileName, size);
  } catch (const std::bad_alloc&) {  // the copy of the name
    return E_OUTOFMEMORY;
  }
}

HRESULT KROPLMxVVSSaveAsyncMonitor::EndFile() { return _pObserver->EndFile(); }

HRESULT KROPLMxVVSSaveAsyncMonitor::UpdateStatus(std::uint32_t status) {
  return _pObserver->UpdateStatus(status);
}

HRESULT KROPLMxVVSSaveAsyncMonitor::End() { return _pObserver->End(); }

HRESULT KROPLMxVVSSaveAsyncMonitor::PushError(KROUnicodeString& file, KROUnicodeString& error) {
  return _pObserver->PushError(file, error);
}
