// KROOmxSharable: base of reference-counted collection items.
//
// A new object has one reference, owned by its creator; the last Release deletes it.
// The count is atomic, so references may be taken and dropped on any thread.
#pragma once

#include <atomic>
#include <cstddef>

#include "KROIUnknown.h"

class KROOmxSharable : public KROIUnknown {
 public:
  KROOmxSharable() = default;
  KROOmxSharable(const KROOmxSharable&) = delete;
  KROOmxSharable& operator=(const KROOmxSharable&) = delete;

  HRESULT QueryInterface(const IID& iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // Identity hash and comparison (0 when the same object).
  virtual std::size_t Hash() const;
  virtual int Cmp(const KROOmxSharable* other) const;

 protected:
  ~KROOmxSharable() override = default;

 private:
  std::atomic<ULONG> _refCount{1};
};
