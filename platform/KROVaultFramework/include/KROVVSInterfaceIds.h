// Interface identifiers of the vault framework.
#pragma once

#include "KROTypes.h"

extern const IID IID_KROIVVSSoftComponent;
extern const IID IID_KROIVVSSoftComponentLifeCycle;
extern const IID IID_KROIVVSVaultAccess;
extern const IID IID_KROIVVSVaultQuery;
extern const IID IID_KROIVVSVaultUrlLifeCycleManager;
extern const IID IID_KROIVVSSoftComponentTransactionManager;
extern const IID IID_KROIVVSHardLinkManager;
extern const IID IID_KROIVVSVaultCheck;
extern const IID IID_KROIVVSMassiveSendExtFactory;
extern const IID IID_KROIVVSMassiveCopy;
extern const IID IID_KROIVVSMassiveCopy2;
extern const IID IID_KROIVVSMassiveSend;
extern const IID IID_KROIVVSMassiveSend2;
