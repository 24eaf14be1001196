// KROVVSMassiveSend_Adaptor: base of bulk upload objects: the reference count behind
// KROIVVSMassiveSend.
#pragma once

#include "KROIVVSMassiveSend.h"
#include "KROVVSCountedObject.h"

class KROVVSMassiveSend_Adaptor : public KROVVSCountedObject<KROIVVSMassiveSend> {
 protected:
  KROVVSMassiveSend_Adaptor() = default;
  ~KROVVSMassiveSend_Adaptor() override = default;
};
