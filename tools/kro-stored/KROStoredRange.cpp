/*
 * Parses a byte range by hand and settles it against the stream's size, so that a caller branches
 * on kind alone and uses first and last just for a part.
 */
#include "KROStoredRange.h"

#include <charconv>

namespace {
// The whole text must be digits: a sign, a blank, trailing characters or a value beyond 64 bits
// fail.
bool Number(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}
}  // namespace

KROStoredRange KROStoredRange::Read(std::string_view header, std::uint64_t size) {
  KROStoredRange range;
  if (header.empty()) return range;
  constexpr std::string_view kUnit = "bytes=";
  // Set ahead, so that each early return below reports a malformed header.
  range.kind = Kind::kMalformed;
  if (header.substr(0, kUnit.size()) != kUnit) return range;
  const std::string_view spec = header.substr(kUnit.size());
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos || !Number(spec.substr(0, dash), range.first)) return range;
  const std::string_view lastText = spec.substr(dash + 1);
  std::uint64_t last = 0;
  const bool open = lastText.empty();
  if (!open && (!Number(lastText, last) || last < range.first)) return range;
  if (range.first == 0 && size == 0 && open) {
    range.kind = Kind::kWhole;
    return range;
  }
  if (range.first >= size) {
    range.kind = Kind::kUnsatisfiable;
    return range;
  }
  range.kind = Kind::kPart;
  // With size 100, "bytes=90-200" and "bytes=90-" both give 90..99.
  range.last = open || last >= size ? size - 1 : last;
  return range;
}
