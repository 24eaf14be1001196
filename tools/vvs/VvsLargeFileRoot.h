// VvsLargeFileRoot: the large-file working root, and where a local path lies under it.
#pragma once

#include <filesystem>
#include <string>

class VvsLargeFileRoot {
 public:
  // The working root (the plug-in's large-file settings, read once per process). False
  // with a message that says what to set when the roots are not configured.
  static bool Working(std::filesystem::path& root, std::string& error);
  // The path of target relative to root ("/" separators), when target lies strictly
  // inside root (both made absolute and free of "." and ".." first; symbolic links are
  // resolved for the parts that exist); false otherwise.
  static bool Relative(const std::filesystem::path& root, const std::filesystem::path& target,
                       std::string& relative);
};
