// VvsFaults: the environment of a run of the host program on a faulty disk.
//
// libVvsFaults.so (faults/VvsFaults.cpp) is preloaded into the program and VVS_FAULTS
// says what goes wrong ("sync", "close:NAME", "appear:NAME", "no-rename-flags", comma
// separated).
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> WithFaults(std::vector<std::string> environment,
                                           const std::string& faults) {
  environment.push_back(std::string("LD_PRELOAD=") + VVS_FAULTS_LIBRARY);
  environment.push_back("VVS_FAULTS=" + faults);
  // AddressSanitizer wants its runtime first among the libraries; the preloaded one
  // comes before it.
  bool found = false;
  for (std::string& variable : environment) {
    if (variable.rfind("ASAN_OPTIONS=", 0) != 0) continue;
    variable += ":verify_asan_link_order=0";
    found = true;
  }
  if (!found) environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return environment;
}
