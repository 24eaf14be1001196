/*
 * Keeps one process-wide set of module names behind a mutex. Claim adds a name before its table
 * runs, so Holds already answers true while that table is running.
 */
#include "KROModuleNames.h"

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace {

struct Names {
  std::mutex guard;
  // The transparent comparator lets Holds search by string_view without building a string.
  std::set<std::string, std::less<>> ran;
};

Names& Recorded() {
  // Never destroyed: a plug-in's static initialisation may run at any time.
  static Names* names = new Names();
  return *names;
}

}  // namespace

bool KROModuleNames::Claim(const char* name) {
  if (!name) return true;
  Names& names = Recorded();
  std::lock_guard<std::mutex> lock(names.guard);
  try {
    return names.ran.insert(name).second;
  } catch (...) {
    return true;
  }
}

bool KROModuleNames::Holds(const char* name) {
  Names& names = Recorded();
  std::lock_guard<std::mutex> lock(names.guard);
  return names.ran.find(std::string_view(name)) != names.ran.end();
}
