// KROZUBStoreFailure: how the store words a failure for the thread that met it
// (KROThreadError): "<what> stream <name> in store <action URL>: <why>", without
// " stream <name>" when name is empty. Never given a secret or a ticket. Stateless.
#pragma once

#include <string>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBStore_export.h"

class KROZUBSTORE_EXPORT KROZUBStoreFailure {
 public:
  // Records the text with hr as the calling thread's last failure and returns hr; when
  // the text cannot be made (no memory) the code is recorded with an empty text.
  static HRESULT Record(HRESULT hr, const char* what, const KROUnicodeString& name,
                        const KROUnicodeString& store, const std::string& why) noexcept;
};
