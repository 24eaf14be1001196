#include "KROOMModule.h"

#include <mutex>
#include <set>
#include <string>

namespace {

// True the first time a module of that name asks to run its table. A module object
// without a name always runs its table.
bool FirstRunOf(const char* name) {
  if (!name) return true;
  static std::mutex* guard = new std::mutex();
  static std::set<std::string>* ran = new std::set<std::string>();
  std::lock_guard<std::mutex> lock(*guard);
  try {
    return ran->insert(name).second;
  } catch (...) {
    return true;
  }
}

}  // namespace

KROOMModule::KROOMModule(const KROOMModuleInfo& info) : _info(info) {
  if (!info.begin || !info.end || info.end - info.begin < 2) return;
  if (!FirstRunOf(info.name)) return;
  // Runs during the plug-in's static initialisation: nothing may escape from here.
  for (const KROOMRegistrationFn* entry = info.begin + 1; entry < info.end; ++entry) {
    if (!*entry) continue;
    try {
      (*entry)();
    } catch (...) {
    }
  }
}
