// KROVVSMassiveSend_Adaptor: base of bulk upload objects: the reference count (one at
// creation, atomic; the last Release destroys) behind KROIVVSMassiveSend.
#pragma once

#include <atomic>

#include "KROIVVSMassiveSend.h"

class KROVVSMassiveSend_Adaptor : public KROIVVSMassiveSend {
 public:
  ULONG AddRef() override { return ++_refCount; }
  ULONG Release() override {
    const ULONG count = --_refCount;
    if (count == 0) delete this;
    return count;
  }

 protected:
  KROVVSMassiveSend_Adaptor() = default;
  ~KROVVSMassiveSend_Adaptor() override = default;

 private:
  std::atomic<ULONG> _refCount{1};
};
