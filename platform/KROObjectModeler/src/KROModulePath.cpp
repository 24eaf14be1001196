/*
 * Turns a module name into the ordered list of files to try, from a search path, the program's
 * directory and the bare library name. Nothing here touches the candidate files; the caller tests
 * and loads them.
 */
#include "KROModulePath.h"

#include <unistd.h>

#include <climits>
#include <cstring>

bool KROModulePath::IsAcceptableName(const char* name) {
  return name && *name && !std::strchr(name, '/') && !std::strstr(name, "..");
}

std::vector<std::string> KROModulePath::Candidates(const std::string& name, const char* modulePath,
                                                   const std::string& programDir) {
  const std::string file = "lib" + name + ".so";
  std::vector<std::string> candidates;
  if (modulePath) {
    const std::string paths = modulePath;
    std::size_t start = 0;
    // With "a::b" the pieces are [0,1), the empty [2,2), which is skipped, and [3,4); start then
    // becomes 5, past size 4, and the loop ends.
    while (start <= paths.size()) {
      std::size_t end = paths.find(':', start);
      if (end == std::string::npos) end = paths.size();
      if (end > start) candidates.push_back(paths.substr(start, end - start) + "/" + file);
      start = end + 1;
    }
  }
  if (!programDir.empty()) {
    candidates.push_back(programDir + "/" + file);
    candidates.push_back(programDir + "/../lib/" + file);
  }
  candidates.push_back(file);
  return candidates;
}

std::string KROModulePath::ProgramDirectory() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return "";
  const std::string path(buffer, static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}
