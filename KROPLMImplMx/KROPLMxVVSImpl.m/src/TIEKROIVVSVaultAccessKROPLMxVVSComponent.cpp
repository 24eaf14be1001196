// TIEKROIVVSVaultAccessKROPLMxVVSComponent:
// KROIVVSVaultAccess of the soft component, every operation delegated to it.

#include <atomic>

#include "KROIVVSInterfaces.h"
#include "KROObjectModelerInternals.h"
#include "KROPLMxStreamSizeService.h"
#include "KROPLMxVVSComponent.h"
#include "KROPLMxVVSComponentAdaptors.h"
#include "KROTieAdaptor.h"

namespace {

// Opens the vault operations of a KROPLMxVVSComponent to callers of KROIVVSVaultAccess:
// connections, bulk copies, stream sizes and MD5 checks. Calls go through Impl() to the component,
// except for stream sizes, which go straight to the static KROPLMxStreamSizeService. Results and
// output arguments are handed back without being examined.
std::atomic<const KROMetaClass*> g_adaptorClass{nullptr};

}  // namespace

class TIEKROIVVSVaultAccessKROPLMxVVSComponent final
    : public KROTieAdaptor<TIEKROIVVSVaultAccessKROPLMxVVSComponent, KROIVVSVaultAccess,
                           KROPLMxVVSComponent> {
 public:
  static const KROMetaClass* MetaObject() {
    return obr::internal::LazyMetaObject(g_adaptorClass, [] {
      return obr::internal::Tie_InitMetaObject(
          IID_KROIVVSVaultAccess, "KROIVVSVaultAccess", KROIVVSVaultAccess::MetaObject(),
          KROPLMxVVSComponent::MetaObject(), KROMetaClass::Adaptor);
    });
  }

  HRESULT OpenConnection(const KROVVSUrl& url, KROVVSURLConnection& connection,
                         KROVVSTransaction* transaction) override {
    return Impl()->OpenConnection(url, connection, transaction);
  }
  // copy is a reference to the caller's pointer, so the component sets that pointer directly; the
  // adaptor neither clears it first nor adds a reference afterwards.
  HRESULT CreateCopy(KROIVVSMassiveCopy*& copy) override { return Impl()->CreateCopy(copy); }
  HRESULT CreateCopyAsync(KROIVVSMassiveCopy*& copy) override {
    return Impl()->CreateCopyAsync(copy);
  }
  // The provider knows the sizes; the component is not asked.
  HRESULT GetSizeOfStreams(const KROListPtrKROVVSUrl& urls, KROListValInt64* sizes) override {
    // No Impl() here, so a change to the component's own size handling would not show through this
    // interface. sizes is a pointer and is forwarded unchecked, null included.
    return KROPLMxStreamSizeService::GetStreamSize(urls, sizes);
  }
  HRESULT GetStreamMD5(const KROVVSUrl& url, KROMD5& md5) override {
    return Impl()->GetStreamMD5(url, md5);
  }
  // The counterpart of GetStreamMD5: the caller supplies the digest, and the outcome comes back in
  // the HRESULT alone, as there is no output argument.
  HRESULT CheckStreamIntegrity(const KROVVSUrl& url, const KROMD5& expected) override {
    return Impl()->CheckStreamIntegrity(url, expected);
  }
};

KROBaseUnknown* CreateTIEKROIVVSVaultAccessKROPLMxVVSComponent(KROBaseUnknown* impl,
                                                               KROBaseUnknown* outer) {
  return TIEKROIVVSVaultAccessKROPLMxVVSComponent::CreateAdaptor(impl, outer,
                                                                 KROPLMxVVSCreateNoExtension);
}
