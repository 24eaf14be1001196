#include "KROTempRegistry.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <set>

#include "KROTreeRemoval.h"

namespace {

struct Registry {
  std::mutex lock;
  std::set<std::string> paths;
};

// Never destroyed: an interruption may come while static objects are being destroyed.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// Made when the library is loaded, not at its first use: that use may be RemoveAll in an
// interruption's signal handler (a process whose temporaries all had no name until then),
// where allocating is not safe.
[[maybe_unused]] const Registry& kMadeAtLoad = TheRegistry();

}  // namespace

void KROTempRegistry::Add(const std::string& path) {
  Registry& registry = TheRegistry();
  try {
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.paths.insert(path);
  } catch (const std::bad_alloc&) {
  }
}

bool KROTempRegistry::CreateFolder(const std::string& path, mode_t mode) {
  Add(path);
  if (::mkdir(path.c_str(), mode) == 0) return true;
  const int error = errno;
  Remove(path);
  errno = error;
  return false;
}

void KROTempRegistry::Remove(const std::string& path) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.paths.erase(path);
}

std::size_t KROTempRegistry::RemoveAll() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  std::size_t removed = 0;
  for (const std::string& path : registry.paths) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && KROTreeRemoval::Remove(path)) ++removed;
  }
  registry.paths.clear();
  return removed;
}
