/*
 * Makes random version 4 UUIDs and converts them to and from the dashed 36-character form.
 * Generate fills 16 bytes through FillRandom and then fixes the version and variant bits.
 * UUID_to_chaine and FromString agree on the layout: the dashes after bytes 4, 6, 8 and 10 are the
 * text positions 8, 13, 18 and 23.
 */
#include "KROUuid.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

#include "KROHex.h"

namespace {
// Fills the bytes from the kernel's random source; std::random_device stands in if the
// kernel call is unavailable.
void FillRandom(std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // The call may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from done.
    const ssize_t n = ::getrandom(bytes + done, size - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (done < size) {
    std::random_device device;
    for (; done < size; ++done) bytes[done] = static_cast<std::uint8_t>(device());
  }
}

bool IsDashPosition(int pos) { return pos == 8 || pos == 13 || pos == 18 || pos == 23; }
}  // namespace

KROUuid KROUuid::Generate() {
  std::array<std::uint8_t, 16> bytes{};
  FillRandom(bytes.data(), bytes.size());
  // The low four bits stay random: 0xAB becomes 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return KROUuid(bytes);
}

// Appends to text; what it already holds is kept.
void KROUuid::UUID_to_chaine(KROUnicodeString& text) const {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < _bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    KROHex::Append(out, &_bytes[i], 1, KROHexCase::Lower);
  }
  text.Append(std::string_view(out));
}

// Parses into a local array and assigns _bytes only at the end, so a rejected text leaves the UUID
// unchanged.
bool KROUuid::FromString(const KROUnicodeString& text) {
  if (text.GetLengthInChar() != 36) return false;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t index = 0;
  for (int pos = 0; pos < 36;) {
    if (IsDashPosition(pos)) {
      if (text.CharAt(pos) != '-') return false;
      ++pos;
      continue;
    }
    const int high = KROHex::DigitValue(text.CharAt(pos), KROHexAccept::EitherCase);
    // Each group has an even number of digits, so pos + 1 stays inside the group and below 36.
    const int low = KROHex::DigitValue(text.CharAt(pos + 1), KROHexAccept::EitherCase);
    if (high < 0 || low < 0) return false;
    bytes[index++] = static_cast<std::uint8_t>(high << 4 | low);
    pos += 2;
  }
  _bytes = bytes;
  return true;
}

bool KROUuid::IsNil() const {
  for (std::uint8_t b : _bytes) {
    if (b != 0) return false;
  }
  return true;
}

std::size_t std::hash<KROUuid>::operator()(const KROUuid& u) const noexcept {
  std::size_t h = 1469598103934665603ull;  // FNV-1a
  for (std::uint8_t b : u.Bytes()) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}
