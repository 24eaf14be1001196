// KROPLMxNetworkParameters: the provider's network settings.
//
// Compression per direction: environment KRO_ZUB_COMPRESS_CHECKIN / KRO_ZUB_COMPRESS_CHECKOUT
// (boolean values as KROOmxGetBoolEnvValue: 1/true/yes/on, 0/false/no/off, case and
// surrounding blanks ignored), else the settings repository "Network" keys
// "CompressCheckin" / "CompressCheckout" (the same words as a string, or the number 1 or
// 0), else off. A value that is none of these words counts as not given, so the next
// source decides.
#pragma once

#include "KROProvider_export.h"

class KROPROVIDER_EXPORT KROPLMxNetworkParameters {
 public:
  // The process-wide instance (never null here; callers still test for null).
  static KROPLMxNetworkParameters* GetInstance();
  // Whether transfers of that direction are compressed (checkout true, check-in false).
  // Read at each call, so that changed settings apply to the next transfer. Thread-safe.
  bool IsThisZUBDataCompress(bool checkout) const;
};
