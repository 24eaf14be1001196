// KROPLMxVVSSaveAsyncMonitor: hands the progress events of one store's check-in (or
// checkout) to the vault observer of the bulk upload (or download), unchanged, and the
// observer's results back to the file-server client.
//
// The observer is not owned (no reference is added or released) and must outlive the
// monitor. No locking and no state of its own: whether the observer may be called from
// the client's threads is the observer's concern.
#pragma once

#include <cstdint>

#include "KROIZUBClientMonitor.h"
#include "KROVVSObserver.h"

class KROPLMxVVSSaveAsyncMonitor : public KROIZUBClientMonitor {
 public:
  // iObserver must not be null: the process stops (KROFatalError) otherwise.
  explicit KROPLMxVVSSaveAsyncMonitor(KROVVSObserver* iObserver);
  ~KROPLMxVVSSaveAsyncMonitor() override;
  KROPLMxVVSSaveAsyncMonitor(const KROPLMxVVSSaveAsyncMonitor&) = delete;
  KROPLMxVVSSaveAsyncMonitor& operator=(const KROPLMxVVSSaveAsyncMonitor&) = delete;

  // Each event calls the observer's event of the same name with the same arguments and
  // returns its result.
  HRESULT Start(std::uint64_t totalSize, int streamCount) override;
  // The observer receives its own copy of the name; E_OUTOFMEMORY, observer not called,
  // when the copy cannot be made.
  HRESULT StartFile(KROUnicodeString fileName, std::uint64_t size) override;
  HRESULT EndFile() override;
  HRESULT UpdateStatus(std::uint32_t status) override;
  HRESULT End() override;
  HRESULT PushError(KROUnicodeString& file, KROUnicodeString& error) override;

 private:
  KROVVSObserver* _pObserver;
};
