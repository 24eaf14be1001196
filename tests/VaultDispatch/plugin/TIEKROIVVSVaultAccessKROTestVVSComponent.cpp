// KROIVVSVaultAccess of the test component.
#include <atomic>

#include "KROIVVSInterfaces.h"
#include "KROTestVVSAdaptors.h"
#include "KROTestVVSComponent.h"
#include "KROTieAdaptor.h"

namespace {
std::atomic<const KROMetaClass*> g_meta{nullptr};
// Passed to CreateAdaptor as the extension factory; it always answers null.
KROBaseUnknown* CreateNoExtension() { return nullptr; }
}  // namespace

// Forwards each vault access call to the component with the arguments unchanged and returns its
// HRESULT as it is.
class TIEKROIVVSVaultAccessKROTestVVSComponent final
    : public KROTieAdaptor<TIEKROIVVSVaultAccessKROTestVVSComponent, KROIVVSVaultAccess,
                           KROTestVVSComponent> {
 public:
  static const KROMetaClass* MetaObject() {
    // The lambda describes the adaptor by its interface and the component, whose meta objects are
    // therefore requested while this one is made.
    return obr::internal::LazyMetaObject(g_meta, [] {
      return obr::internal::Tie_InitMetaObject(
          IID_KROIVVSVaultAccess, "KROIVVSVaultAccess", KROIVVSVaultAccess::MetaObject(),
          KROTestVVSComponent::MetaObject(), KROMetaClass::Adaptor);
    });
  }
  // The transaction goes through as the same pointer, null included; the dispatch test compares
  // the recorded address with its own.
  HRESULT OpenConnection(const KROVVSUrl& url, KROVVSURLConnection& connection,
                         KROVVSTransaction* transaction) override {
    return Impl()->OpenConnection(url, connection, transaction);
  }
  // Of the calls in this class the component overrides only OpenConnection. This one and those
  // below end in the inherited implementations, and leave no trace in the recorder through the
  // component's own code.
  HRESULT CreateCopy(KROIVVSMassiveCopy*& copy) override { return Impl()->CreateCopy(copy); }
  HRESULT CreateCopyAsync(KROIVVSMassiveCopy*& copy) override {
    return Impl()->CreateCopyAsync(copy);
  }
  HRESULT GetSizeOfStreams(const KROListPtrKROVVSUrl& urls, KROListValInt64* sizes) override {
    return Impl()->GetSizeOfStreams(urls, sizes);
  }
  HRESULT GetStreamMD5(const KROVVSUrl& url, KROMD5& md5) override {
    return Impl()->GetStreamMD5(url, md5);
  }
  HRESULT CheckStreamIntegrity(const KROVVSUrl& url, const KROMD5& expected) override {
    return Impl()->CheckStreamIntegrity(url, expected);
  }
};

// Named in the plug-in's registration table as the factory for KROIVVSVaultAccess; the class
// itself is not declared in a header.
KROBaseUnknown* CreateTIEKROIVVSVaultAccessKROTestVVSComponent(KROBaseUnknown* impl,
                                                               KROBaseUnknown* outer) {
  return TIEKROIVVSVaultAccessKROTestVVSComponent::CreateAdaptor(impl, outer, CreateNoExtension);
}
