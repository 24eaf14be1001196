// KROIVVSSoftComponentLifeCycle of the test component.
#include <atomic>

#include "KROIVVSInterfaces.h"
#include "KROTestVVSAdaptors.h"
#include "KROTestVVSComponent.h"
#include "KROTieAdaptor.h"

namespace {
// This name and CreateNoExtension recur in the other adaptor's source; the unnamed namespace keeps
// each file's copy separate.
std::atomic<const KROMetaClass*> g_meta{nullptr};
KROBaseUnknown* CreateNoExtension() { return nullptr; }
}  // namespace

// Forwards the life cycle calls to the component behind Impl() and adds no state of its own, so
// the label and schemes set by Init live in the component.
class TIEKROIVVSSoftComponentLifeCycleKROTestVVSComponent final
    : public KROTieAdaptor<TIEKROIVVSSoftComponentLifeCycleKROTestVVSComponent,
                           KROIVVSSoftComponentLifeCycle, KROTestVVSComponent> {
 public:
  static const KROMetaClass* MetaObject() {
    return obr::internal::LazyMetaObject(g_meta, [] {
      return obr::internal::Tie_InitMetaObject(
          IID_KROIVVSSoftComponentLifeCycle, "KROIVVSSoftComponentLifeCycle",
          KROIVVSSoftComponentLifeCycle::MetaObject(), KROTestVVSComponent::MetaObject(),
          KROMetaClass::Adaptor);
    });
  }
  HRESULT Init(const KROVVSUnicodeStringHashtable& properties) override {
    return Impl()->Init(properties);
  }
  // KROTestVVSComponent does not override Terminate, so this runs the inherited one and nothing is
  // recorded.
  HRESULT Terminate() override { return Impl()->Terminate(); }
};

// The class is defined only in this source, so the registration table reaches it through this
// function, whose signature has to match the factory type used there.
KROBaseUnknown* CreateTIEKROIVVSSoftComponentLifeCycleKROTestVVSComponent(KROBaseUnknown* impl,
                                                                          KROBaseUnknown* outer) {
  return TIEKROIVVSSoftComponentLifeCycleKROTestVVSComponent::CreateAdaptor(impl, outer,
                                                                            CreateNoExtension);
}
