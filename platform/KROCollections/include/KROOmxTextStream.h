// KROOmxTextStream: a growing byte buffer that text, numbers and raw bytes are written to,
// and that is read back as UTF-8 text.
//
// Writes never throw: when memory runs out the stream turns failed, ignores every later
// write, and ToUtf8Text reports E_OUTOFMEMORY, so that a caller never uses a text with a
// piece silently missing. Not thread-safe: one stream belongs to one writer.
#pragma once

#include <cstddef>
#include <string>

#include "KROCollections_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROCOLLECTIONS_EXPORT KROOmxTextStream {
 public:
  // Appends the text without its terminator; null appends nothing.
  KROOmxTextStream& operator<<(const char* text);
  // Appends the number in decimal ("-12").
  KROOmxTextStream& operator<<(int value);
  // Appends the size bytes at data as they are (data may be null when size is 0).
  KROOmxTextStream& binary(const void* data, std::size_t size);

  // Whether a write was lost for lack of memory.
  bool Failed() const { return _failed; }
  // Replaces text with the content read as UTF-8: valid sequences (NUL included) are
  // kept as they are, each byte that cannot start or continue a valid sequence becomes
  // U+FFFD. S_OK; E_OUTOFMEMORY when the stream has failed or the copy cannot be made
  // (text untouched then).
  HRESULT ToUtf8Text(KROUnicodeString& text) const;

 private:
  // Runs write unless the stream has failed; a write that throws (no memory) fails it.
  template <typename Write>
  KROOmxTextStream& Append(Write write);

  std::string _bytes;
  bool _failed = false;
};
