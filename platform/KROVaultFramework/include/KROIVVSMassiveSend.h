// KROIVVSMassiveSend: a bulk upload object (COM-style: QueryInterface, AddRef, Release,
// then the three Send operations).
//
// Sources and targets are parallel lists: source k is uploaded as target k.
#pragma once

#include "KROIUnknown.h"
#include "KROListPtrKROVVSUrl.h"
#include "KROMD5.h"
#include "KROOmxArray.h"
#include "KROVVSMassiveCopyStatus.h"
#include "KROVVSObserver.h"
#include "KROVVSUrl.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROIVVSMassiveSend : public KROIUnknown {
 public:
  enum ErrorBehavior : int { StopOnError = 0, ContinueOnError = 1 };

  // Reports to the host's observer (KROVVSObserverServices).
  virtual HRESULT Send(const KROListPtrKROVVSUrl& iFrom, const KROListPtrKROVVSUrl& iTo,
                       const KROVVSMassiveCopyStatus* iStatus, ErrorBehavior iBehavior) = 0;
  // iMD5s is empty or holds one known digest per source.
  virtual HRESULT Send(const KROOmxArray<KROVVSUrl>& iFrom, const KROOmxArray<KROMD5>& iMD5s,
                       const KROOmxArray<KROVVSUrl>& iTo, KROVVSObserver& iObserver,
                       unsigned char iFlag, const KROVVSMassiveCopyStatus* iStatus,
                       ErrorBehavior iBehavior) = 0;
  virtual HRESULT Send(const KROListPtrKROVVSUrl& iFrom, const KROListPtrKROVVSUrl& iTo,
                       KROVVSObserver& iObserver, unsigned char iFlag,
                       const KROVVSMassiveCopyStatus* iStatus, ErrorBehavior iBehavior) = 0;
};
