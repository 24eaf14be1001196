/*
 * Loads the plug-in, prints what its component says about itself, then asks it for a fixed list of
 * interfaces and prints each answer. Options are parsed before the host is opened, so help and
 * usage errors do not need a plug-in that loads. The exit code is 2 for stray arguments, 1 when
 * the host cannot be opened and 0 once the report is written, whatever the interface queries
 * answered.
 */
#include "VvsInfoCommand.h"

#include <cstdio>

#include "VvsExitCode.h"
#include "VvsHost.h"
#include "VvsOptions.h"
#include "VvsOutput.h"

namespace {

// Codes without a case here print as "failure", without their number; add a case to tell another
// one apart.
const char* Answer(HRESULT hr) {
  switch (hr) {
    case S_OK: return "S_OK";
    case S_FALSE: return "S_FALSE";
    case E_NOTIMPL: return "E_NOTIMPL";
    case E_FAIL: return "E_FAIL";
    case E_INVALIDARG: return "E_INVALIDARG";
    case E_NOINTERFACE: return "E_NOINTERFACE";
    default: return "failure";
  }
}

}  // namespace

void VvsInfoCommand::Help() {
  // VVS_COMMON_HELP is joined to the format string itself, so a percent sign in its text would be
  // read as a conversion. The two arguments fill the two %s in order.
  std::fprintf(VvsOutput::Results(),
               "usage: vvs info [-q | -v]\n"
               "\n"
               "Loads the plug-in %s, creates the component %s by name and prints\n"
               "its name, version, URL schemes and interfaces.\n"
               "\n" VVS_COMMON_HELP("the plug-in or its component cannot be loaded"),
               VvsHost::kModule, VvsHost::kComponent);
}

int VvsInfoCommand::Run(int argc, char** argv) {
  VvsOptions options;
  int exitCode = 0;
  // False means the command ends here, with exitCode already set by the parser.
  if (!options.ParseCommand(argc, argv, "info", {}, &Help, exitCode)) return exitCode;
  if (!options.Arguments().empty()) {
    VvsOutput::Usage("info", "info takes no arguments");
    return 2;
  }
  VvsHost host;
  if (!host.OpenOrReport(/*checkStores=*/false)) return 1;  // the plug-in only
  std::FILE* out = VvsOutput::Results();
  KROIVVSSoftComponent& component = host.Component();
  std::fprintf(out, "component   %s\n", component.IsA());
  std::fprintf(out, "name        %s\n", component.GetComponentName().ConvertToChar());
  std::fprintf(out, "version     %s\n", component.GetComponentVersion().ConvertToChar());
  KROListPtrKROVVSUrl prefixes;
  host.UrlManager().UrlPrefixToRegister(prefixes);
  std::fprintf(out, "schemes    ");
  // This list counts from 1 to Size() inclusive, unlike a standard container.
  for (int i = 1; i <= prefixes.Size(); ++i) {
    const bool large = host.HardLinks().SupportLargeFile(prefixes[i]->GetProtocol()) == S_OK;
    std::fprintf(out, " %s%s", prefixes[i]->GetProtocol().ConvertToChar(),
                 large ? " (large files)" : "");
    // The list holds plain pointers that are freed here, so a prefix must not be used after this
    // point; both uses of its protocol come before.
    delete prefixes[i];
  }
  std::fprintf(out, "\n");

  struct Named {
    const char* name;
    const IID* iid;
  };
  // To report another interface, add its name and IID here; the loop below needs no change.
  const Named interfaces[] = {
      {"KROIVVSSoftComponent", &IID_KROIVVSSoftComponent},
      {"KROIVVSSoftComponentLifeCycle", &IID_KROIVVSSoftComponentLifeCycle},
      {"KROIVVSVaultAccess", &IID_KROIVVSVaultAccess},
      {"KROIVVSVaultQuery", &IID_KROIVVSVaultQuery},
      {"KROIVVSVaultUrlLifeCycleManager", &IID_KROIVVSVaultUrlLifeCycleManager},
      {"KROIVVSSoftComponentTransactionManager", &IID_KROIVVSSoftComponentTransactionManager},
      {"KROIVVSHardLinkManager", &IID_KROIVVSHardLinkManager},
      {"KROIVVSVaultCheck", &IID_KROIVVSVaultCheck},
      {"KROIVVSMassiveSendExtFactory", &IID_KROIVVSMassiveSendExtFactory},
  };
  std::fprintf(out, "interfaces\n");
  for (const Named& n : interfaces) {
    // Declared inside the loop, so each query starts with an empty holder and the previous adaptor
    // is not carried over.
    KROOmxSR<KROBaseUnknown> adaptor;
    const HRESULT hr = KROQueryInterface(&component, *n.iid, adaptor.Put());
    std::fprintf(out, "  %-40s %s\n", n.name, Answer(hr));
  }
  return 0;
}
