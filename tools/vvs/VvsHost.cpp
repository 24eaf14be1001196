#include "VvsHost.h"

#include <vector>

#include "KROObjectModeler.h"
#include "KROPLMxStoreCatalog.h"
#include "KROZUBStoreSettings.h"
#include "VvsOutput.h"

namespace {

template <typename Interface>
bool Query(KROBaseUnknown& object, const IID& iid, KROOmxSR<Interface>& out) {
  return SUCCEEDED(KROQueryInterface(&object, iid, out.Put())) && out;
}

}  // namespace

bool VvsHost::Open(std::string& error) {
  if (FAILED(KROObjectModeler::LoadModule(kModule))) {
    error = std::string("cannot load the plug-in ") + kModule + " (" +
            KROObjectModeler::LastLoadError() +
            "); build it (scripts/setup.sh) or point KRO_MODULE_PATH to its folder";
    return false;
  }
  const HRESULT hr =
      KROObjectModeler::CreateInstance(kComponent, IID_KROIVVSSoftComponent, _component.PutVoid());
  if (FAILED(hr) || !_component) {
    error = std::string("the plug-in did not create ") + kComponent + ": " + VvsOutput::Result(hr);
    return false;
  }
  if (!Query(*_component, IID_KROIVVSVaultAccess, _access) ||
      !Query(*_component, IID_KROIVVSVaultCheck, _check) ||
      !Query(*_component, IID_KROIVVSSoftComponentTransactionManager, _transactions) ||
      !Query(*_component, IID_KROIVVSMassiveSendExtFactory, _sendFactory) ||
      !Query(*_component, IID_KROIVVSHardLinkManager, _hardLinks) ||
      !Query(*_component, IID_KROIVVSVaultUrlLifeCycleManager, _urlManager)) {
    error = std::string("the component ") + kComponent + " does not offer the vault interfaces";
    return false;
  }
  return true;
}

HRESULT VvsHost::CheckStoreSettings(KROZUBStoreSettings& settings, std::string& problem) {
  HRESULT hr = KROZUBStoreSettings::Read(settings, problem);
  if (SUCCEEDED(hr) && settings.configured) {
    std::vector<KROPLMxStore> stores;
    KROUnicodeString catalogProblem;
    hr = KROPLMxStoreCatalog::Load(stores, catalogProblem);
    problem = catalogProblem.str();
  }
  return hr;
}

bool VvsHost::OpenOrReport(bool checkStores) {
  VvsOutput::Step(std::string("loading the plug-in ") + kModule);
  std::string error;
  if (!Open(error)) {
    VvsOutput::Error(kModule, error);
    return false;
  }
  if (!checkStores) return true;
  // Said before anything is sent or looked up: with broken store settings every file
  // would fail with the same words, and a download would read like a lost stream.
  // The catalog is asked only about configured stores (it also checks that each has a
  // secret): for the embedded ones it makes their folders, and nothing is sent yet.
  VvsOutput::Step("checking the store settings");
  KROZUBStoreSettings settings;
  std::string problem;
  if (const HRESULT hr = CheckStoreSettings(settings, problem); FAILED(hr)) {
    VvsOutput::Error("store settings", problem.empty() ? VvsOutput::Result(hr) : problem,
                     "fix them; nothing was sent or read");
    _settingsWrong = true;
    return false;
  }
  return true;
}
