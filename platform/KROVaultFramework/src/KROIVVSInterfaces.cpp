// The class descriptions of the vault framework's interfaces: kind Interface, named
// after the interface, identified by its IID, based on KROBaseUnknown.
#include "KROIVVSInterfaces.h"

#include "KROObjectModelerInternals.h"

namespace {

// One slot per interface class, so each description is built once, on first use.
template <typename Interface>
const KROMetaClass* InterfaceMeta(const char* name, const IID& iid) {
  static std::atomic<const KROMetaClass*> slot{nullptr};
  return obr::internal::LazyMetaObject(slot, [&] {
    return obr::internal::fct_RetrieveMetaObject(name, KROMetaClass::Interface,
                                                 KROBaseUnknown::MetaObject(), "KROnull",
                                                 "KROVaultFramework", sizeof(Interface), iid);
  });
}

}  // namespace

#define KRO_VVS_INTERFACE_META(Interface)                         \
  const KROMetaClass* Interface::MetaObject() {                   \
    return InterfaceMeta<Interface>(#Interface, IID_##Interface); \
  }

KRO_VVS_INTERFACE_META(KROIVVSSoftComponent)
KRO_VVS_INTERFACE_META(KROIVVSSoftComponentLifeCycle)
KRO_VVS_INTERFACE_META(KROIVVSVaultAccess)
KRO_VVS_INTERFACE_META(KROIVVSVaultQuery)
KRO_VVS_INTERFACE_META(KROIVVSVaultUrlLifeCycleManager)
KRO_VVS_INTERFACE_META(KROIVVSSoftComponentTransactionManager)
KRO_VVS_INTERFACE_META(KROIVVSHardLinkManager)
KRO_VVS_INTERFACE_META(KROIVVSVaultCheck)
KRO_VVS_INTERFACE_META(KROIVVSMassiveSendExtFactory)
