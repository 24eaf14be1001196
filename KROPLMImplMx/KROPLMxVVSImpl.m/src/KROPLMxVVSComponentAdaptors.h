// The adaptor (TIE) factories of the soft component, registered in the class
// dictionary by the module's registration table.
//
// Each makes a new adaptor with one reference (owned by the caller) that exposes one
// interface of impl and holds a reference on impl for as long as it lives; null when
// memory runs out. outer is not used. impl is a KROPLMxVVSComponent, also for the
// send-factory adaptor, which reaches the KROPLMxVVSComponentSendFactory attached to
// that component.
#pragma once

#include "KROBaseUnknown.h"

KROBaseUnknown* CreateTIEKROIVVSSoftComponentKROPLMxVVSComponent(KROBaseUnknown* impl,
                                                                 KROBaseUnknown* outer);
KROBaseUnknown* CreateTIEKROIVVSSoftComponentLifeCycleKROPLMxVVSComponent(KROBaseUnknown* impl,
                                                                          KROBaseUnknown* outer);
KROBaseUnknown* CreateTIEKROIVVSVaultAccessKROPLMxVVSComponent(KROBaseUnknown* impl,
                                                               KROBaseUnknown* outer);
KROBaseUnknown* CreateTIEKROIVVSVaultQueryKROPLMxVVSComponent(KROBaseUnknown* impl,
                                                              KROBaseUnknown* outer);
KROBaseUnknown* CreateTIEKROIVVSVaultUrlLifeCycleManagerKROPLMxVVSComponent(KROBaseUnknown* impl,
                                                                            KROBaseUnknown* outer);
KROBaseUnknown* CreateTIEKROIVVSSoftComponentTransactionManagerKROPLMxVVSComponent(
    KROBaseUnknown* impl, KROBaseUnknown* outer);
KROBaseUnknown* CreateTIEKROIVVSHardLinkManagerKROPLMxVVSComponent(KROBaseUnknown* impl,
                                                                   KROBaseUnknown* outer);
KROBaseUnknown* CreateTIEKROIVVSVaultCheckKROPLMxVVSComponent(KROBaseUnknown* impl,
                                                              KROBaseUnknown* outer);
KROBaseUnknown* CreateTIEKROIVVSMassiveSendExtFactoryKROPLMxVVSComponentSendFactory(
    KROBaseUnknown* impl, KROBaseUnknown* outer);

// The extension creation function of the component's own adaptors, which run on the
// component itself and need no extension.
inline KROBaseUnknown* KROPLMxVVSCreateNoExtension() { return nullptr; }
