// One line of the benchmark's table: a step of a workload, either the plug-in's or a
// standard tool's that the plug-in's steps of the same workload are compared with.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace kro_bench {

struct Step {
  std::string workload;
  std::string name;
  bool tool = false;
  // Runs in a child process; scratch is an empty folder's path, removed afterwards.
  std::function<bool(const std::filesystem::path& scratch)> work;
};

}  // namespace kro_bench
