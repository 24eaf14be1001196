// The three operations every counted interface starts with.
#pragma once

#include "KROSystem_export.h"
#include "KROTypes.h"

extern KROSYSTEM_EXPORT const IID IID_KROIUnknown;

class KROSYSTEM_EXPORT KROIUnknown {
 public:
  // On success stores an interface pointer with one added reference in *out and
  // returns S_OK; otherwise stores null and returns E_NOINTERFACE.
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  // The last Release destroys the object.
  virtual ULONG Release() = 0;

 protected:
  virtual ~KROIUnknown() = default;
};
