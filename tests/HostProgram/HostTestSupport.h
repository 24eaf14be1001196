// Small helpers of the host-program tests.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// The arguments of head followed by those of tail.
inline std::vector<std::string> Joined(std::vector<std::string> head,
                                       const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The names of what a folder holds (a private download folder left behind included).
inline std::set<std::string> Entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.insert(entry.path().filename());
  return names;
}
