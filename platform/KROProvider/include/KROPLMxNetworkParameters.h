// KROPLMxNetworkParameters: the provider's network settings.
//
// Compression per direction: environment KRO_ZUB_COMPRESS_CHECKIN / KRO_ZUB_COMPRESS_CHECKOUT
// (boolean values as KROOmxGetBoolEnvValue), else the settings repository "Network" keys
// "CompressCheckin" / "CompressCheckout" ("true"/"false"), else off.
#pragma once

class KROPLMxNetworkParameters {
 public:
  // The process-wide instance (never null here; callers still test for null).
  static KROPLMxNetworkParameters* GetInstance();
  // Whether transfers of that direction are compressed (checkout true, check-in false).
  // Read at each call.
  bool IsThisZUBDataCompress(bool checkout) const;
};
