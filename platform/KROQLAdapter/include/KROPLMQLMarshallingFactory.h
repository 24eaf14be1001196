// KROPLMQLMarshallingFactory: the marshalled name of a vault URL body.
//
// The name is the file-server client's key of a stream: a temporary file name, a zip
// entry name, a store key, a large file's logical name. It is
//   <readable part> "_" <32 lower-case hex digits of the MD5 of the body>
// where the readable part keeps the body's ASCII letters, digits, "-" and "." (other
// runs of characters become one "_"; no leading "." or "_", no trailing "_") and is cut
// to 96 characters; it is empty for a body without such characters. The name is unique
// per body, the same in every process and release, at most 129 bytes, and valid as a
// file name on Linux and Windows.
//
// Stateless; safe on any thread.
#pragma once

#include "KROQLAdapter_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROQLADAPTER_EXPORT KROPLMQLMarshallingFactory {
 public:
  // Assigns the name of body to name. scratch1 and scratch2 are not used. S_OK;
  // E_INVALIDARG for an empty body; E_FAIL when the digest cannot be computed;
  // E_OUTOFMEMORY. On failure name is untouched.
  static HRESULT MarshallZUBUrl(const KROUnicodeString& body, KROUnicodeString& scratch1,
                                KROUnicodeString& name, KROUnicodeString& scratch2);
};
