/*
 * Words a failure as "cannot read stream a in store s: why" and records it with its code; an empty
 * name drops the stream part.
 */
#include "KROZUBStoreFailure.h"

#include "KROThreadError.h"

HRESULT KROZUBStoreFailure::Record(HRESULT hr, const char* what, const KROUnicodeString& name,
                                   const KROUnicodeString& store, const std::string& why) noexcept {
  try {
    KROUnicodeString text(what);
    if (!name.IsEmpty()) {
      text.Append(" stream ");
      text.Append(name);
    }
    text.Append(" in store ");
    text.Append(store);
    text.Append(": ");
    text.Append(why);
    return KROThreadError::Set(hr, text);
  } catch (...) {
    // Building the text may run out of memory; the code is still recorded, without words.
    return KROThreadError::Set(hr, KROUnicodeString());
  }
}
