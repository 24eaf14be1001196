// KROVVSCountedObject<Interface>: the reference count behind a COM-style bulk-transfer
// interface: one reference at creation, atomic, the last Release destroys.
#pragma once

#include <atomic>

#include "KROTypes.h"

template <typename Interface>
class KROVVSCountedObject : public Interface {
 public:
  ULONG AddRef() override { return ++_refCount; }
  ULONG Release() override {
    const ULONG count = --_refCount;
    if (count == 0) delete this;
    return count;
  }

 protected:
  KROVVSCountedObject() = default;
  ~KROVVSCountedObject() override = default;

 private:
  std::atomic<ULONG> _refCount{1};
};
