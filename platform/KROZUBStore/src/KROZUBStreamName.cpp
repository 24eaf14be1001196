#include "KROZUBStreamName.h"

namespace {
// Leaves room for the store's own suffixes within the 255-byte limit of file names.
constexpr int kMaxLength = 200;

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}
}  // namespace

bool KROZUBStreamName::IsValid(const KROUnicodeString& name) {
  const std::string_view text = name.view();
  if (text.empty() || text.size() > static_cast<std::size_t>(kMaxLength) || text.front() == '.') {
    return false;
  }
  for (const char c : text) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}
