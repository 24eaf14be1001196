// KROVVSMassiveCopy_Adaptor: base of bulk download objects: the reference count behind
// KROIVVSMassiveCopy.
#pragma once

#include "KROCountedObject.h"
#include "KROIVVSMassiveCopy.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROVVSMassiveCopy_Adaptor
    : public KROCountedObject<KROIVVSMassiveCopy> {
 protected:
  KROVVSMassiveCopy_Adaptor() = default;
  ~KROVVSMassiveCopy_Adaptor() override = default;
};
