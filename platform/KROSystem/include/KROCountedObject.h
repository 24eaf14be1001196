// KROCountedObject<Interface>: the reference count behind a class that implements a
// counted interface (one derived from KROIUnknown). A new object has one reference, owned
// by its creator; AddRef and Release answer the new count, and the Release that takes it
// to 0 destroys the object (through Interface's virtual destructor). The derived class
// keeps its own QueryInterface.
//
// The count is atomic: references may be taken and dropped on any thread (what the object
// does otherwise is the derived class's to guard). Releasing more references than were
// taken is a caller's fault. Not copyable. Never throws.
#pragma once

#include <atomic>

#include "KROTypes.h"

template <typename Interface>
class KROCountedObject : public Interface {
 public:
  KROCountedObject(const KROCountedObject&) = delete;
  KROCountedObject& operator=(const KROCountedObject&) = delete;

  ULONG AddRef() override { return _refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    // acq_rel: whatever a thread did with the object happens before its destruction.
    const ULONG left = _refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  KROCountedObject() = default;
  ~KROCountedObject() override = default;

 private:
  std::atomic<ULONG> _refCount{1};
};
