// KROVVSMassiveCopy_Adaptor: base of bulk download objects: the reference count behind
// KROIVVSMassiveCopy.
#pragma once

#include "KROIVVSMassiveCopy.h"
#include "KROVVSCountedObject.h"

class KROVVSMassiveCopy_Adaptor : public KROVVSCountedObject<KROIVVSMassiveCopy> {
 protected:
  KROVVSMassiveCopy_Adaptor() = default;
  ~KROVVSMassiveCopy_Adaptor() override = default;
};
