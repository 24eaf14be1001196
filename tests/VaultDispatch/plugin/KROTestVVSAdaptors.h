// The adaptor (TIE) factories of the test component: each makes an adaptor with one
// reference that exposes one interface of a KROTestVVSComponent.
#pragma once

#include "KROBaseUnknown.h"

KROBaseUnknown* CreateTIEKROIVVSSoftComponentLifeCycleKROTestVVSComponent(KROBaseUnknown* impl,
                                                                          KROBaseUnknown* outer);
KROBaseUnknown* CreateTIEKROIVVSVaultUrlLifeCycleManagerKROTestVVSComponent(KROBaseUnknown* impl,
                                                                            KROBaseUnknown* outer);
KROBaseUnknown* CreateTIEKROIVVSVaultAccessKROTestVVSComponent(KROBaseUnknown* impl,
                                                               KROBaseUnknown* outer);
