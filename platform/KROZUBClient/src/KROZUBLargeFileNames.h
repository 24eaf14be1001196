// KROZUBLargeFileNames: which names of a large-file request may be used as paths.
// Stateless.
#pragma once

#include <string_view>

class KROZUBLargeFileNames {
 public:
  // A path below a target directory: not empty, relative (no leading separator, no
  // drive), without NUL, and no component is "..". "\" and "/" both separate.
  static bool IsContainedRelativePath(std::string_view path);
  // A name that stays one entry of a folder: not empty, not "." or "..", without any
  // separator or NUL.
  static bool IsSingleComponent(std::string_view name);
};
