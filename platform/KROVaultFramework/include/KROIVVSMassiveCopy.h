// KROIVVSMassiveCopy: a bulk download object (COM-style: QueryInterface, AddRef, Release,
// then the two Copy operations).
//
// Sources and targets are parallel lists: source k is downloaded to target k.
#pragma once

#include "KROIUnknown.h"
#include "KROListPtrKROVVSUrl.h"
#include "KROOmxArray.h"
#include "KROVVSMassiveCopyStatus.h"
#include "KROVVSUrl.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROIVVSMassiveCopy : public KROIUnknown {
 public:
  virtual HRESULT Copy(const KROListPtrKROVVSUrl& iFrom, const KROListPtrKROVVSUrl& iTo,
                       const KROVVSMassiveCopyStatus* iStatus) = 0;
  virtual HRESULT Copy(const KROOmxArray<KROVVSUrl>& iFrom, const KROOmxArray<KROVVSUrl>& iTo,
                       const KROVVSMassiveCopyStatus* iStatus, unsigned char iChecksumControl) = 0;
};
