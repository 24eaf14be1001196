// VvsHost: the plug-in as vvs sees it — loaded by name, the component created by class
// name, and the component's interfaces.
#pragma once

#include <string>

#include "KROIVVSInterfaces.h"
#include "KROOmxSR.h"
#include "KROZUBStoreSettings.h"
#include "VvsExitCode.h"

class VvsHost {
 public:
  static constexpr const char* kModule = "KROPLMxVVSImpl";
  static constexpr const char* kComponent = "KROPLMxVVSComponent";

  // Loads the plug-in, creates the component and asks it for its interfaces. False,
  // with a message that says what to do, when any of that fails.
  bool Open(std::string& error);
  // Open, then (unless checkStores is false) a check of the store settings
  // (KROPLMxStoreCatalog), with a failure of either reported on standard error.
  bool OpenOrReport(bool checkStores = true);
  // The store settings read and checked as every request checks them (KROZUBStoreSettings,
  // and for configured stores the catalog, which also wants each store's secret). S_OK
  // with settings filled; E_FAIL with problem naming the file and the entry or key, never
  // a secret; E_OUTOFMEMORY. Loads nothing, makes no folder; thread-safe.
  static HRESULT CheckStoreSettings(KROZUBStoreSettings& settings, std::string& problem);
  // The exit status for a failed OpenOrReport: kVvsExitSettings when the store settings
  // were wrong, else kVvsExitFailed.
  int FailureExitCode() const { return _settingsWrong ? kVvsExitSettings : kVvsExitFailed; }

  KROIVVSSoftComponent& Component() { return *_component; }
  KROIVVSVaultAccess& Access() { return *_access; }
  KROIVVSVaultCheck& Check() { return *_check; }
  KROIVVSSoftComponentTransactionManager& Transactions() { return *_transactions; }
  KROIVVSMassiveSendExtFactory& SendFactory() { return *_sendFactory; }
  KROIVVSHardLinkManager& HardLinks() { return *_hardLinks; }
  KROIVVSVaultUrlLifeCycleManager& UrlManager() { return *_urlManager; }

 private:
  KROOmxSR<KROIVVSSoftComponent> _component;
  KROOmxSR<KROIVVSVaultAccess> _access;
  KROOmxSR<KROIVVSVaultCheck> _check;
  KROOmxSR<KROIVVSSoftComponentTransactionManager> _transactions;
  KROOmxSR<KROIVVSMassiveSendExtFactory> _sendFactory;
  KROOmxSR<KROIVVSHardLinkManager> _hardLinks;
  KROOmxSR<KROIVVSVaultUrlLifeCycleManager> _urlManager;
  bool _settingsWrong = false;
};
