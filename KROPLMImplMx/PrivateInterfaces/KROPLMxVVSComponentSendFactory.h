// KROPLMxVVSComponentSendFactory: the bulk-send factory of the soft component.
//
// A data extension of KROPLMxVVSComponent: the object modeler attaches one to a
// component (through CreateItself) the first time KROIVVSMassiveSendExtFactory is used
// on it, and destroys it with the component. It has no state and takes no locks, so
// CreateSend may be called from any thread.
#pragma once

#include "KROBaseUnknown.h"
#include "KROIVVSInterfaces.h"
#include "KROMetaClass.h"
#include "KROPLMxVVSImpl_export.h"
#include "KROTypes.h"
#include "KROVVSTransaction.h"

class KROPLMXVVSIMPL_EXPORT KROPLMxVVSComponentSendFactory : public KROBaseUnknown {
 public:
  // A new factory with one reference (owned by the caller), or null when memory runs
  // out. The extension creation function of the object modeler.
  static KROBaseUnknown* CreateItself();

  KROPLMxVVSComponentSendFactory() = default;
  KROPLMxVVSComponentSendFactory(const KROPLMxVVSComponentSendFactory&) = default;
  KROPLMxVVSComponentSendFactory& operator=(const KROPLMxVVSComponentSendFactory&) = default;
  ~KROPLMxVVSComponentSendFactory() override;

  // "KROPLMxVVSComponentSendFactory", a data extension of "KROPLMxVVSComponent" in
  // framework "KROPLMImplMx".
  static const KROMetaClass* MetaObject();
  static const char* ClassName();
  // The identifier held by the class description.
  static const IID& ClassId();
  const KROMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  bool IsAKindOf(const char* className) const override;

  // Hands out a new massive send bound to the transaction and to the provider
  // connection's two strings; the factory keeps no reference to it. send is null on
  // every failure: E_FAIL for a null transaction (the provider is not asked) or an
  // empty connection string; E_OUTOFMEMORY. On success the caller owns one reference.
  virtual HRESULT CreateSend(KROIVVSMassiveSend*& send, KROVVSTransaction* transaction) const;
};
