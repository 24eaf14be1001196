// TIEKROIVVSSoftComponentKROPLMxVVSComponent:
// KROIVVSSoftComponent of the soft component, every operation delegated to it.

#include <atomic>

#include "KROIVVSInterfaces.h"
#include "KROObjectModelerInternals.h"
#include "KROPLMxVVSComponent.h"
#include "KROPLMxVVSComponentAdaptors.h"
#include "KROTieAdaptor.h"

namespace {

// Presents a KROPLMxVVSComponent as a KROIVVSSoftComponent, giving its name and version and
// accepting properties. The name, the version and property writes go through Impl() to the
// component, while property reads are answered here without asking it. The adaptor adds no data
// members, so what a write leaves behind is up to the component.
std::atomic<const KROMetaClass*> g_adaptorClass{nullptr};

}  // namespace

class TIEKROIVVSSoftComponentKROPLMxVVSComponent final
    : public KROTieAdaptor<TIEKROIVVSSoftComponentKROPLMxVVSComponent, KROIVVSSoftComponent,
                           KROPLMxVVSComponent> {
 public:
  static const KROMetaClass* MetaObject() {
    return obr::internal::LazyMetaObject(g_adaptorClass, [] {
      // The id and the name text must stay in step with the interface given to KROTieAdaptor; the
      // compiler cannot notice a text that names another interface.
      return obr::internal::Tie_InitMetaObject(
          IID_KROIVVSSoftComponent, "KROIVVSSoftComponent", KROIVVSSoftComponent::MetaObject(),
          KROPLMxVVSComponent::MetaObject(), KROMetaClass::Adaptor);
    });
  }

  KROUnicodeString GetComponentName() override { return Impl()->GetComponentName(); }
  KROUnicodeString GetComponentVersion() override { return Impl()->GetComponentVersion(); }
  // Every property reads as "not set", whatever Init received.
  HRESULT Get_Property(const KROUnicodeString&, KROUnicodeString&) override { return S_FALSE; }
  // A value written here cannot be read back through Get_Property, which leaves its output
  // untouched. S_FALSE is a success code, so a caller testing with SUCCEEDED takes such a read for
  // a success and must compare with S_OK instead.
  HRESULT Set_Property(const KROUnicodeString& key, const KROUnicodeString& value) override {
    return Impl()->Set_Property(key, value);
  }
};

KROBaseUnknown* CreateTIEKROIVVSSoftComponentKROPLMxVVSComponent(KROBaseUnknown* impl,
                                                                 KROBaseUnknown* outer) {
  return TIEKROIVVSSoftComponentKROPLMxVVSComponent::CreateAdaptor(impl, outer,
                                                                   KROPLMxVVSCreateNoExtension);
}
