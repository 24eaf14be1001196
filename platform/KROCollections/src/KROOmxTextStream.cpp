/*
 * Collects bytes unchecked and looks at their encoding only when the text is read back. Each write
 * goes through Append, which turns an exception into the lasting failed state. ToUtf8Text then
 * walks the buffer, using ValidSequenceLength to decide what to copy and what to replace.
 */
#include "KROOmxTextStream.h"

#include "KROExceptionResult.h"

namespace {

// Length of the valid UTF-8 sequence that starts at text[pos], or 0 when none does
// (overlong forms, surrogates and values above U+10FFFF are not valid).
std::size_t ValidSequenceLength(const std::string& text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // A smaller second byte would be an overlong form: E0 80 80 would encode U+0000 in three
    // bytes.
    if (lead == 0xE0) low = 0xA0;
    // ED A0 80 would be U+D800, the first surrogate.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past the end on a sequence cut
  // short.
  if (pos + length > text.size()) return 0;
  if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

template <typename Write>
KROOmxTextStream& KROOmxTextStream::Append(Write write) {
  if (!_failed) {
    _failed = FAILED(KROGuard([&] {
      write();
      return S_OK;
    }));
  }
  return *this;
}

KROOmxTextStream& KROOmxTextStream::operator<<(const char* text) {
  if (text == nullptr) return *this;
  return Append([&] { _bytes.append(text); });
}

KROOmxTextStream& KROOmxTextStream::operator<<(int value) {
  return Append([&] { _bytes += std::to_string(value); });
}

KROOmxTextStream& KROOmxTextStream::binary(const void* data, std::size_t size) {
  if (size == 0) return *this;
  return Append([&] { _bytes.append(static_cast<const char*>(data), size); });
}

HRESULT KROOmxTextStream::ToUtf8Text(KROUnicodeString& text) const {
  if (_failed) return E_OUTOFMEMORY;
  try {
    std::string result;
    result.reserve(_bytes.size());
    for (std::size_t pos = 0; pos < _bytes.size();) {
      const std::size_t length = ValidSequenceLength(_bytes, pos);
      if (length == 0) {
        result += "\xEF\xBF\xBD";
        // Moving on by one byte lets the next valid sequence be found: E2 82 41 becomes two U+FFFD
        // and then "A".
        ++pos;
      } else {
        result.append(_bytes, pos, length);
        pos += length;
      }
    }
    // Assigned only once the result is complete, so a failure while building it leaves the
    // caller's text alone.
    text = KROUnicodeString(std::move(result));
  } catch (...) {
    return KROResultFromCaughtException();
  }
  return S_OK;
}
