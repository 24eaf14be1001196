#include "VvsScratchFolder.h"

#include <stdlib.h>

#include <string>

namespace fs = std::filesystem;

VvsScratchFolder::~VvsScratchFolder() {
  if (_path.empty() || _keep) return;
  std::error_code ec;
  fs::remove_all(_path, ec);
}

bool VvsScratchFolder::Create(const fs::path& parent, const char* prefix) {
  fs::path base = parent;
  if (base.empty()) {
    const char* tmp = ::getenv("TMPDIR");
    base = tmp && *tmp ? tmp : "/tmp";
  }
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  _path = pattern;
  return true;
}
