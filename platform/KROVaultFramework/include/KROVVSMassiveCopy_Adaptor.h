// KROVVSMassiveCopy_Adaptor: base of bulk download objects: the reference count (one at
// creation, atomic; the last Release destroys) behind KROIVVSMassiveCopy.
#pragma once

#include <atomic>

#include "KROIVVSMassiveCopy.h"

class KROVVSMassiveCopy_Adaptor : public KROIVVSMassiveCopy {
 public:
  ULONG AddRef() override { return ++_refCount; }
  ULONG Release() override {
    const ULONG count = --_refCount;
    if (count == 0) delete this;
    return count;
  }

 protected:
  KROVVSMassiveCopy_Adaptor() = default;
  ~KROVVSMassiveCopy_Adaptor() override = default;

 private:
  std::atomic<ULONG> _refCount{1};
};
