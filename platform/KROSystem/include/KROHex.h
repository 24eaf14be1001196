// KROHex: hexadecimal text of bytes, two digits per byte, high nibble first, and back.
// Each format keeps its own letter case: the writer is told which case to write, the
// reader which letters to accept. Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "KROSystem_export.h"

enum class KROHexCase { Lower, Upper };

// Which letters a reader takes for the digits a-f.
enum class KROHexAccept { LowerOnly, EitherCase };

class KROSYSTEM_EXPORT KROHex {
 public:
  // Writes exactly 2 * size digits to out (no terminating zero). out must hold them;
  // never fails.
  static void Write(char* out, const void* bytes, std::size_t size, KROHexCase letters);
  // Appends the 2 * size digits of bytes to text. Throws std::bad_alloc only.
  static void Append(std::string& text, const void* bytes, std::size_t size, KROHexCase letters);
  // The 2 * size digits of bytes. Throws std::bad_alloc only.
  static std::string Encode(const void* bytes, std::size_t size, KROHexCase letters);

  // The value 0-15 of one digit, or -1 for any other character.
  static int DigitValue(char c, KROHexAccept letters);
  // True with the size bytes of text when text is exactly 2 * size digits that letters
  // accepts; false otherwise, with bytes unspecified (decode into a scratch buffer where
  // the target must stay unchanged). Never allocates.
  static bool Decode(std::string_view text, void* bytes, std::size_t size, KROHexAccept letters);
};
