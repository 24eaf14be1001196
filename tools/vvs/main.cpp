// vvs: a host program for the vault plug-in. It loads the plug-in by name through the
// object modeler and drives the component only through its interfaces, as a host does.
#include <cstdio>
#include <cstring>
#include <string>

#include "KROIVVSInterfaces.h"
#include "KROObjectModeler.h"
#include "KROOmxSR.h"

namespace {

constexpr const char* kModule = "KROPLMxVVSImpl";
constexpr const char* kComponent = "KROPLMxVVSComponent";

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: vvs [info]\n"
               "\n"
               "  info   load the plug-in %s, create the component %s by name,\n"
               "         and print what it answers (default command)\n"
               "\n"
               "The plug-in is looked up in $KRO_MODULE_PATH, then next to this program\n"
               "and in its ../lib directory.\n",
               kModule, kComponent);
}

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

template <typename Interface>
KROOmxSR<Interface> Query(KROBaseUnknown* object, const IID& iid) {
  KROOmxSR<Interface> result;
  object->QueryInterface(iid, reinterpret_cast<void**>(result.Put()));
  return result;
}

int Info() {
  if (FAILED(KROObjectModeler::LoadModule(kModule))) {
    std::fprintf(stderr, "vvs: cannot load the plug-in %s: %s\n"
                         "     Build it (scripts/setup.sh) or point KRO_MODULE_PATH to its folder.\n",
                 kModule, KROObjectModeler::LastLoadError().c_str());
    return 1;
  }
  KROOmxSR<KROIVVSSoftComponent> component;
  HRESULT hr = KROObjectModeler::CreateInstance(kComponent, IID_KROIVVSSoftComponent,
                                                reinterpret_cast<void**>(component.Put()));
  if (FAILED(hr) || !component) {
    std::fprintf(stderr, "vvs: the plug-in did not create %s (0x%08X)\n", kComponent,
                 static_cast<unsigned>(hr));
    return 1;
  }
  std::printf("component   %s\n", component->IsA());
  std::printf("name        %s\n", component->GetComponentName().ConvertToChar());
  std::printf("version     %s\n", component->GetComponentVersion().ConvertToChar());

  auto manager = Query<KROIVVSVaultUrlLifeCycleManager>(component.Get(),
                                                        IID_KROIVVSVaultUrlLifeCycleManager);
  auto hardLinks = Query<KROIVVSHardLinkManager>(component.Get(), IID_KROIVVSHardLinkManager);
  if (!manager || !hardLinks) {
    std::fprintf(stderr, "vvs: the component does not offer its URL interfaces\n");
    return 1;
  }
  KROListPtrKROVVSUrl prefixes;
  manager->UrlPrefixToRegister(prefixes);
  std::printf("schemes    ");
  for (int i = 1; i <= prefixes.Size(); ++i) {
    const char* scheme = prefixes[i]->GetProtocol().ConvertToChar();
    std::printf(" %s%s", scheme,
                hardLinks->SupportLargeFile(prefixes[i]->GetProtocol()) == S_OK ? " (large files)"
                                                                               : "");
    delete prefixes[i];
  }
  std::printf("\n");

  struct Named {
    const char* name;
    const IID* iid;
  };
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
  std::printf("interfaces\n");
  for (const Named& n : interfaces) {
    KROOmxSR<KROBaseUnknown> adaptor;
    hr = component->QueryInterface(*n.iid, reinterpret_cast<void**>(adaptor.Put()));
    std::printf("  %-40s %s\n", n.name, Answer(hr));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "info";
  if (command == "--help" || command == "-h" || command == "help") {
    Usage(stdout);
    return 0;
  }
  if (command == "info" && argc <= 2) return Info();
  Usage(stderr);
  return 2;
}
