/*
 * Finds the configured large-file working root and expresses local paths relative to it. Relative
 * resolves both paths before comparing them, so a link or ".." cannot make an outside path look
 * inside.
 */
#include "VvsLargeFileRoot.h"

#include "LFRootDirWrapper.h"

namespace fs = std::filesystem;

bool VvsLargeFileRoot::Working(fs::path& root, std::string& error) {
  LFRootDirWrapper settings;
  const HRESULT hr = LFRootDirWrapper::GetInstanceWrapper(settings);
  // Failed settings and an empty root are treated alike.
  const std::string working = SUCCEEDED(hr) ? settings.getUnixLFRootWorkingDir().str() : "";
  if (working.empty()) {
    error =
        "the large-file roots are not set (the error log says which one); set "
        "UnixLFRootWorkingDir, UnixLFRootStagingDir, WindowsLFRootWorkingDir, "
        "WindowsLFRootStagingDir and LFServerType, or the \"LargeFile\" settings";
    return false;
  }
  root = working;
  return true;
}

bool VvsLargeFileRoot::Relative(const fs::path& root, const fs::path& target,
                                std::string& relative) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::absolute(root), ec);
  if (ec) return false;
  const fs::path full = fs::weakly_canonical(fs::absolute(target), ec);
  if (ec) return false;
  const fs::path inside = full.lexically_relative(base);
  // For root /lf/work, /lf/work/a/b gives "a/b"; /lf/work itself gives "." and /lf/work2 gives
  // "../work2", both refused.
  if (inside.empty() || inside == "." || *inside.begin() == "..") return false;
  relative = inside.generic_string();
  return true;
}
