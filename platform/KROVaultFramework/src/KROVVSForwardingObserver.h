// KROVVSForwardingObserver: a handle on the host's installed observer.
//
// Each retrieval hands out one of these, so that the module can delete what it retrieved
// without touching the host's object. Every event goes to the target unchanged, and the
// target's result comes back unchanged. The target is not owned and must outlive the
// handle; the handle adds no locking (the target synchronises itself).
#pragma once

#include "KROVVSObserver.h"

class KROVVSForwardingObserver : public KROVVSObserver {
 public:
  explicit KROVVSForwardingObserver(KROVVSObserver& target) : _target(target) {}

  HRESULT Start(std::uint64_t totalSize, int streamCount) override;
  HRESULT StartFile(KROUnicodeString fileName, std::uint64_t size) override;
  HRESULT EndFile() override;
  HRESULT UpdateStatus(std::uint32_t status) override;
  HRESULT End() override;
  HRESULT PushError(KROUnicodeString& file, KROUnicodeString& error) override;

 private:
  KROVVSObserver& _target;
};
