// UUIDs of the system framework.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "KROSystem_export.h"
#include "KROUnicodeString.h"

class KROSYSTEM_EXPORT KROUuid {
 public:
  // The nil UUID (all zero).
  KROUuid() = default;
  explicit KROUuid(const std::array<std::uint8_t, 16>& bytes) : _bytes(bytes) {}

  // A new random (version 4) UUID.
  static KROUuid Generate();

  // Appends the canonical text form, 36 lower-case characters "xxxxxxxx-xxxx-...".
  void UUID_to_chaine(KROUnicodeString& text) const;
  // Parses the canonical form; false (and this unchanged) when the text is not one.
  bool FromString(const KROUnicodeString& text);

  const std::array<std::uint8_t, 16>& Bytes() const { return _bytes; }
  bool IsNil() const;

  friend bool operator==(const KROUuid& a, const KROUuid& b) { return a._bytes == b._bytes; }

 private:
  std::array<std::uint8_t, 16> _bytes{};
};

template <>
struct std::hash<KROUuid> {
  std::size_t operator()(const KROUuid& u) const noexcept;
};
