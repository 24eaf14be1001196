// KROVVSMassiveSend_Adaptor: base of bulk upload objects: the reference count behind
// KROIVVSMassiveSend.
#pragma once

#include "KROCountedObject.h"
#include "KROIVVSMassiveSend.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROVVSMassiveSend_Adaptor
    : public KROCountedObject<KROIVVSMassiveSend> {
 protected:
  KROVVSMassiveSend_Adaptor() = default;
  ~KROVVSMassiveSend_Adaptor() override = default;
};
