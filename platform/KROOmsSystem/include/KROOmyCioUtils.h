// KROOmyCioUtils: stream identifiers of the object-modeler system library.
//
// A stream identifier names the stream behind a vault URL wherever a short, stable,
// file-name-safe name is wanted (the names under which downloaded streams are announced
// and stored). Its 32 bytes are ASCII text:
//   bytes 0-1   "S:"        marks the identifier
//   bytes 2-30  29 lower-case hexadecimal digits: the first 29 digits of the SHA-256 of
//                 <length of the URL text in decimal> ":" <URL text> <context>
//               where the URL text is KROVVSUrl::ConvertToString's (the length prefix
//               keeps every (URL, context) pair apart from every other)
//   byte 31     ";"         ends it
// So the 29 characters between the two marks are a name that is the same for equal URLs
// in every process and run, differs for different URLs (116 bits of the digest), and
// holds only [0-9a-f].
#pragma once

#include <cstdint>

#include "KROOmsSystem_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSUrl.h"

// 32 bytes, no terminator; not a C string.
struct KROOmyStreamId {
  std::uint8_t bytes[32];
};
static_assert(sizeof(KROOmyStreamId) == 32, "a stream identifier is exactly 32 bytes");

class KROOMSSYSTEM_EXPORT KROOmyCioUtils {
 public:
  // Length of the name between the marks, and where it starts.
  static constexpr int kNameOffset = 2;
  static constexpr int kNameLength = 29;

  // Fills all 32 bytes of id for the URL. context distinguishes streams of one URL kept
  // for different purposes (callers that need no such distinction pass ""). flags is
  // reserved and must be 0.
  // S_OK; E_INVALIDARG (id untouched) for an empty URL, a URL without a text form, or
  // non-zero flags; E_FAIL when the digest cannot be computed; E_OUTOFMEMORY.
  // Thread-safe.
  static HRESULT CreateStreamId(const KROVVSUrl& url, const KROUnicodeString& context, int flags,
                                KROOmyStreamId& id);
};
