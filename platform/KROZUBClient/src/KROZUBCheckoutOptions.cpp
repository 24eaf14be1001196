/*
 * Reads the checksum switch from the checkout's dictionary; the stored value must really be a
 * KROUnicodeString, because the cast checks nothing.
 */
#include "KROZUBCheckoutOptions.h"

#include "KROUnicodeString.h"

bool KROZUBCheckoutOptions::ChecksumControl(const KROHashDico* options) {
  if (options == nullptr) return true;
  const auto* value =
      static_cast<const KROUnicodeString*>(options->Locate("NETWORK_CHECKOUT_CHECKSUM_CONTROL"));
  if (value == nullptr) return true;
  KROUnicodeString text = *value;
  text.ToLower();
  return text.str() != "false";
}
