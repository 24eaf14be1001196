// Interface identifiers of the vault framework.
#pragma once

#include "KROTypes.h"
#include "KROVaultFramework_export.h"

// Declares the identifiers by which callers name a vault interface when they ask an object for it,
// as in QueryInterface. Being extern, these lines only declare the constants; each needs exactly
// one definition in the framework library, which exports it to the modules that include this
// header.
extern KROVAULTFRAMEWORK_EXPORT const IID IID_KROIVVSSoftComponent;
extern KROVAULTFRAMEWORK_EXPORT const IID IID_KROIVVSSoftComponentLifeCycle;
extern KROVAULTFRAMEWORK_EXPORT const IID IID_KROIVVSVaultAccess;
extern KROVAULTFRAMEWORK_EXPORT const IID IID_KROIVVSVaultQuery;
extern KROVAULTFRAMEWORK_EXPORT const IID IID_KROIVVSVaultUrlLifeCycleManager;
extern KROVAULTFRAMEWORK_EXPORT const IID IID_KROIVVSSoftComponentTransactionManager;
extern KROVAULTFRAMEWORK_EXPORT const IID IID_KROIVVSHardLinkManager;
extern KROVAULTFRAMEWORK_EXPORT const IID IID_KROIVVSVaultCheck;
extern KROVAULTFRAMEWORK_EXPORT const IID IID_KROIVVSMassiveSendExtFactory;
extern KROVAULTFRAMEWORK_EXPORT const IID IID_KROIVVSMassiveCopy;
extern KROVAULTFRAMEWORK_EXPORT const IID IID_KROIVVSMassiveCopy2;
extern KROVAULTFRAMEWORK_EXPORT const IID IID_KROIVVSMassiveSend;
extern KROVAULTFRAMEWORK_EXPORT const IID IID_KROIVVSMassiveSend2;
