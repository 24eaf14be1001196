#include "KROOMModule.h"

#include "KROModuleNames.h"

KROOMModule::KROOMModule(const KROOMModuleInfo& info) : _info(info) {
  if (!info.begin || !info.end || info.end - info.begin < 2) return;
  if (!KROModuleNames::Claim(info.name)) return;
  // Runs during the plug-in's static initialisation: nothing may escape from here.
  for (const KROOMRegistrationFn* entry = info.begin + 1; entry < info.end; ++entry) {
    if (!*entry) continue;
    try {
      (*entry)();
    } catch (...) {
    }
  }
}
