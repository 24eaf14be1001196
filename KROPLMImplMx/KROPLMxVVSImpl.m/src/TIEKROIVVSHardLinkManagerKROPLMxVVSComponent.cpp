// TIEKROIVVSHardLinkManagerKROPLMxVVSComponent:
// KROIVVSHardLinkManager of the soft component, every operation delegated to it.

#include <atomic>

#include "KROIVVSInterfaces.h"
#include "KROObjectModelerInternals.h"
#include "KROPLMxVVSComponent.h"
#include "KROPLMxVVSComponentAdaptors.h"
#include "KROTieAdaptor.h"

namespace {

// Lets a KROPLMxVVSComponent be called through KROIVVSHardLinkManager. The Create function hands
// impl and outer to CreateAdaptor; calls on the adaptor go on to Impl(), and the component's
// HRESULT and outputs come back unchanged. This pointer is the one variable the code keeps for
// itself: it starts null and is the slot MetaObject gives to LazyMetaObject. The unnamed namespace
// keeps it apart from the variables of the same name in the sibling adaptors.
std::atomic<const KROMetaClass*> g_adaptorClass{nullptr};

}  // namespace

class TIEKROIVVSHardLinkManagerKROPLMxVVSComponent final
    : public KROTieAdaptor<TIEKROIVVSHardLinkManagerKROPLMxVVSComponent, KROIVVSHardLinkManager,
                           KROPLMxVVSComponent> {
 public:
  static const KROMetaClass* MetaObject() {
    // The lambda captures nothing, and the interface's and the component's descriptions are
    // requested inside it, so neither is fetched unless LazyMetaObject runs it.
    return obr::internal::LazyMetaObject(g_adaptorClass, [] {
      return obr::internal::Tie_InitMetaObject(IID_KROIVVSHardLinkManager, "KROIVVSHardLinkManager",
                                               KROIVVSHardLinkManager::MetaObject(),
                                               KROPLMxVVSComponent::MetaObject(),
                                               KROMetaClass::Adaptor);
    });
  }

  HRESULT SupportLargeFile(const KROOmxKeyString& protocol) override {
    return Impl()->SupportLargeFile(protocol);
  }
  HRESULT CreateLargeFileUrl(const KROUnicodeString& path, KROVVSUrl& url) override {
    return Impl()->CreateLargeFileUrl(path, url);
  }
  // url is a non-const reference, so the component can change the caller's URL as well as fill
  // fullPath.
  HRESULT GetLargeFileFullPath(KROVVSUrl& url, KROUnicodeString& fullPath) override {
    return Impl()->GetLargeFileFullPath(url, fullPath);
  }
};

KROBaseUnknown* CreateTIEKROIVVSHardLinkManagerKROPLMxVVSComponent(KROBaseUnknown* impl,
                                                                   KROBaseUnknown* outer) {
  return TIEKROIVVSHardLinkManagerKROPLMxVVSComponent::CreateAdaptor(impl, outer,
                                                                     KROPLMxVVSCreateNoExtension);
}
