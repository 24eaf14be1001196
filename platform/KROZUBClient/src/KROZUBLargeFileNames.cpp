/*
 * Judges names by their text alone, without touching the file system: one test walks a path
 * component by component, the other looks at a single name.
 */
#include "KROZUBLargeFileNames.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool KROZUBLargeFileNames::IsContainedRelativePath(std::string_view path) {
  if (path.empty() || IsSeparator(path.front()) || path.find('\0') != std::string_view::npos) {
    return false;
  }
  if (path.size() >= 2 && path[1] == ':') return false;  // a Windows drive
  std::size_t start = 0;
  // "a/../b" gives "a" and then "..", and is refused; "a..b" is one component and passes.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool KROZUBLargeFileNames::IsSingleComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}
