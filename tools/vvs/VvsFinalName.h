// VvsFinalName: a complete download put under its final name in one step.
//
// The staged file and its final name are in one folder tree on one file system, so the
// move is a rename (KROFileSystem::PlaceFile): a reader sees the old file or the new one,
// never part of one. Without replace no existing file is ever replaced, also not one that
// appeared a moment ago. With replace the rename replaces the file atomically.
// Stateless; safe on any thread.
#pragma once

#include <filesystem>
#include <string>

class VvsFinalName {
 public:
  enum class Outcome {
    kPlaced,  // target now is the staged file
    kExists,  // without replace: something stands at target and was left alone
    kFailed,  // error says why (the system's text); staged was not moved
  };

  static Outcome Place(const std::filesystem::path& staged, const std::filesystem::path& target,
                       bool replace, std::string& error);
  // Makes the names placed into folder durable (a file system that cannot sync a folder
  // counts as done). False with the system's text.
  static bool Sync(const std::filesystem::path& folder, std::string& error);
};
