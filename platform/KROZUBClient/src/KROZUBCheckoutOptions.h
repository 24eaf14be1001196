// KROZUBCheckoutOptions: the options a checkout is given in its dictionary. Stateless.
#pragma once

#include "KROHashDico.h"

class KROZUBCheckoutOptions {
 public:
  // Option "NETWORK_CHECKOUT_CHECKSUM_CONTROL": a KROUnicodeString* holding "true" or
  // "false" (ASCII case ignored). Only "false" turns the check off: an absent option, a
  // null dictionary or value, and any other text keep it on, so a check is never
  // dropped by a typing error.
  static bool ChecksumControl(const KROHashDico* options);
};
