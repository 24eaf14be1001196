// KROOmxSharable: base of reference-counted collection items.
//
// A new object has one reference, owned by its creator; the last Release deletes it.
// The count is atomic (KROCountedObject), so references may be taken and dropped on any
// thread.
#pragma once

#include <cstddef>

#include "KROCollections_export.h"
#include "KROCountedObject.h"
#include "KROIUnknown.h"

class KROCOLLECTIONS_EXPORT KROOmxSharable : public KROCountedObject<KROIUnknown> {
 public:
  KROOmxSharable() = default;

  HRESULT QueryInterface(const IID& iid, void** out) override;
  // Identity hash and comparison (0 when the same object).
  virtual std::size_t Hash() const;
  virtual int Cmp(const KROOmxSharable* other) const;

 protected:
  ~KROOmxSharable() override = default;
};
