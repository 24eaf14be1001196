/*
 * Makes names for temporaries that carry the identity of the process owning them, and reads that
 * identity back. Make writes the prefix, process id, start time, realm and random digits, joined
 * by dashes; Owner accepts just that form, with an optional suffix. A change to one has to be
 * matched in the other, or KROTempSweep will pass over the names.
 */
#include "KROTempName.h"

#include <charconv>
#include <cstdio>

#include "KROHex.h"
#include "KROUuid.h"

namespace {

constexpr std::size_t kRealmDigits = 8;
constexpr std::size_t kRandomDigits = 16;

// The decimal number up to the next "-" of text (moved past it); false when there is none.
bool TakeDecimal(std::string_view& text, std::uint64_t& value) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 20) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + dash, value);
  // Stopping before the dash means a foreign character, as in "12x-".
  if (error != std::errc() || end != text.data() + dash) return false;
  text.remove_prefix(dash + 1);
  return true;
}

bool IsLowerHex(std::string_view text) {
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string KROTempName::Make(std::string_view prefix) {
  return Make(prefix, KROProcessIdentity::Self());
}

std::string KROTempName::Make(std::string_view prefix, const KROProcessIdentity& owner) {
  const KROUuid random = KROUuid::Generate();
  const auto& bytes = random.Bytes();
  // The longest text is two numbers of 20 digits, 8 hex digits, three dashes and the terminator:
  // 52 bytes.
  char text[96];
  std::snprintf(text, sizeof text, "%llu-%llu-%08x-", static_cast<unsigned long long>(owner.pid),
                static_cast<unsigned long long>(owner.startTime), owner.realm);
  std::string name(prefix);
  name += text;
  // Eight of the UUID's random bytes (its version and variant bits are in bytes 6 and 8).
  KROHex::Append(name, &bytes[0], 6, KROHexCase::Lower);
  KROHex::Append(name, &bytes[10], 2, KROHexCase::Lower);
  return name;
}

bool KROTempName::Owner(std::string_view name, std::string_view prefix, KROProcessIdentity& owner,
                        std::string_view suffix) {
  // The length is tested so that prefix and suffix cannot overlap: "abc" starts with "ab" and ends
  // with "bc", but has no middle.
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return false;
  std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  KROProcessIdentity found;
  if (!TakeDecimal(rest, found.pid) || !TakeDecimal(rest, found.startTime)) return false;
  // 8 + 1 + 16 = 25 characters; the length comes first, making the index valid.
  if (rest.size() != kRealmDigits + 1 + kRandomDigits || rest[kRealmDigits] != '-') return false;
  const std::string_view realm = rest.substr(0, kRealmDigits);
  if (!IsLowerHex(realm) || !IsLowerHex(rest.substr(kRealmDigits + 1))) return false;
  std::uint32_t value = 0;
  // Cannot fail: eight hex digits were checked above and fit 32 bits.
  std::from_chars(realm.data(), realm.data() + realm.size(), value, 16);
  found.realm = value;
  owner = found;
  return true;
}
