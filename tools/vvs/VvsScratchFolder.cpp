/*
 * Makes a temporary folder and ties its removal to the object, unless it was asked for as kept.
 */
#include "VvsScratchFolder.h"

#include <stdlib.h>

#include <string>

#include "KROTempName.h"
#include "KROTempRegistry.h"
#include "KROTempSweep.h"

namespace fs = std::filesystem;

VvsScratchFolder::~VvsScratchFolder() {
  // The path is empty when Create was not called or failed.
  if (_path.empty() || _keep) return;
  std::error_code ec;
  fs::remove_all(_path, ec);
  KROTempRegistry::Remove(_path.string());
}

bool VvsScratchFolder::Create(const fs::path& parent, const char* prefix, Lifetime lifetime) {
  fs::path base = parent;
  if (base.empty()) {
    const char* tmp = ::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    base = tmp && *tmp ? tmp : "/tmp";
  }
  if (lifetime == Lifetime::kKept) {
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp replaces the six X characters in pattern itself, which then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    _path = pattern;
    _keep = true;
    return true;
  }
  KROTempSweep::SweepOnce(base.string(), prefix);
  const fs::path path = base / KROTempName::Make(prefix);
  if (!KROTempRegistry::CreateFolder(path.string(), 0700)) return false;
  _path = path;
  return true;
}
