// KROZUBStreamName: which stream names a store accepts.
//
// Stream names are marshalled names (KROPLMQLMarshallingFactory): ASCII letters, digits,
// "-", "." and "_". A store keeps a stream as a file of that name, so anything that could
// leave the store directory, hide the file, or collide with the store's own hidden files
// is refused: names are 1 to 200 bytes of those characters and do not begin with ".".
#pragma once

#include "KROUnicodeString.h"
#include "KROZUBStore_export.h"

class KROZUBSTORE_EXPORT KROZUBStreamName {
 public:
  static bool IsValid(const KROUnicodeString& name);
};
