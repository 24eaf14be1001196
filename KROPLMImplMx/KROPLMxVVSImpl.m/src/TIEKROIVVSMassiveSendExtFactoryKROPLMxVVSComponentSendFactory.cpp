// TIEKROIVVSMassiveSendExtFactoryKROPLMxVVSComponentSendFactory: the adaptor that exposes the
// send factory attached to a soft component.

#include <atomic>

#include "KROIVVSInterfaces.h"
#include "KROObjectModelerInternals.h"
#include "KROPLMxVVSComponentAdaptors.h"
#include "KROPLMxVVSComponentSendFactory.h"
#include "KROTieAdaptor.h"

namespace {

// Gives access to the bulk-send factory of a component through KROIVVSMassiveSendExtFactory.
// Unlike the adaptors that call the component directly, this one has to obtain a separate
// extension object first: CreateSend runs a stack context to get the factory, then forwards the
// request to it. The creation function given to CreateAdaptor is what makes that factory.
std::atomic<const KROMetaClass*> g_adaptorClass{nullptr};

}  // namespace

class TIEKROIVVSMassiveSendExtFactoryKROPLMxVVSComponentSendFactory final
    : public KROTieAdaptor<TIEKROIVVSMassiveSendExtFactoryKROPLMxVVSComponentSendFactory,
                           KROIVVSMassiveSendExtFactory, KROPLMxVVSComponentSendFactory> {
 public:
  static const KROMetaClass* MetaObject() {
    return obr::internal::LazyMetaObject(g_adaptorClass, [] {
      return obr::internal::Tie_InitMetaObject(
          IID_KROIVVSMassiveSendExtFactory, "KROIVVSMassiveSendExtFactory",
          KROIVVSMassiveSendExtFactory::MetaObject(), KROPLMxVVSComponentSendFactory::MetaObject(),
          KROMetaClass::Adaptor);
    });
  }

  // Runs on the factory attached to the component (made on first use), held for the
  // length of the call.
  HRESULT CreateSend(KROIVVSMassiveSend*& send, KROVVSTransaction* transaction) override {
    // A named local on purpose: its destructor runs after the factory's CreateSend has returned,
    // whereas a temporary would be gone at the end of the statement that sets factory.
    obr::internal::Tie_StackCtx context;
    // The cast is not checked at run time; it relies on the extension being the type that
    // CreateItself makes. Impl is asked for a plain KROBaseUnknown because the object behind the
    // adaptor is the component, not the factory.
    const auto* factory = static_cast<const KROPLMxVVSComponentSendFactory*>(
        context.Run(Context(), Context(), Impl<KROBaseUnknown>()));
    if (!factory) {
      // Cleared so that the caller does not keep a stale pointer, in line with the factory's own
      // rule that send is null on failure. The code matches CreateItself, which gives null when
      // memory runs out.
      send = nullptr;
      return E_OUTOFMEMORY;
    }
    return factory->CreateSend(send, transaction);
  }
};

KROBaseUnknown* CreateTIEKROIVVSMassiveSendExtFactoryKROPLMxVVSComponentSendFactory(
    KROBaseUnknown* impl, KROBaseUnknown* outer) {
  // CreateItself must keep returning a KROPLMxVVSComponentSendFactory, since CreateSend casts to
  // that type.
  return TIEKROIVVSMassiveSendExtFactoryKROPLMxVVSComponentSendFactory::CreateAdaptor(
      impl, outer, KROPLMxVVSComponentSendFactory::CreateItself);
}
