// KROStoredRange: the one byte range a GET may ask for, "bytes=FIRST-" or
// "bytes=FIRST-LAST", against a stream of a known size. Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

struct KROStoredRange {
  enum class Kind {
    kWhole,          // no Range header: the whole stream
    kPart,           // first..last, both inside the stream
    kUnsatisfiable,  // first at or past the end (416)
    kMalformed,      // not one range of that form (400)
  };
  Kind kind = Kind::kWhole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive; kPart only

  // Reads header (empty: no Range) for a stream of size bytes. A last byte past the end
  // is taken as the end; "bytes=0-" of an empty stream is the whole (empty) stream.
  static KROStoredRange Read(std::string_view header, std::uint64_t size);
};
