// KROModulePath: where the object modeler looks for a plug-in, and which names it accepts.
#pragma once

#include <string>
#include <vector>

class KROModulePath {
 public:
  // A module name is a plain library stem: not empty, no "/" and no "..", so that no
  // name can reach a file outside the search directories.
  static bool IsAcceptableName(const char* name);

  // The file names to try for lib<name>.so, in order: each non-empty directory of
  // modulePath (":"-separated), then programDir and programDir/../lib (when programDir
  // is not empty), and last the bare file name, which the system loader resolves.
  static std::vector<std::string> Candidates(const std::string& name, const char* modulePath,
                                             const std::string& programDir);

  // The directory of the running program, or "" when it cannot be read.
  static std::string ProgramDirectory();
};
