// KROPLMxNetworkParameters: the provider's network settings.
//
// Compression per direction: environment KRO_ZUB_COMPRESS_CHECKIN / KRO_ZUB_COMPRESS_CHECKOUT
// (boolean values as KROOmxGetBoolEnvValue: 1/true/yes/on, 0/false/no/off, case and
// surrounding blanks ignored), else the settings repository "Network" keys
// "CompressCheckin" / "CompressCheckout" (the same words as a string, or the number 1 or
// 0), else off. A value that is none of these words counts as not given, so the next
// source decides.
#pragma once

#include <string>

#include "KROProvider_export.h"
#include "KROTypes.h"

class KROPROVIDER_EXPORT KROPLMxNetworkParameters {
 public:
  // Where one direction's switch comes from, in that order (else off).
  struct Source {
    const char* variable;
    const char* key;  // in the repository kRepository
  };
  static constexpr const char* kRepository = "Network";
  static constexpr Source kCheckin{"KRO_ZUB_COMPRESS_CHECKIN", "CompressCheckin"};
  static constexpr Source kCheckout{"KRO_ZUB_COMPRESS_CHECKOUT", "CompressCheckout"};

  // The process-wide instance (never null here; callers still test for null).
  static KROPLMxNetworkParameters* GetInstance();
  // Whether transfers of that direction are compressed (checkout true, check-in false).
  // Read at each call, so that changed settings apply to the next transfer. Thread-safe.
  bool IsThisZUBDataCompress(bool checkout) const;

  // The repository kRepository as read now, checked as the reads check it (its keys,
  // and each switch one of the words above): S_OK when valid, S_FALSE when there is no
  // file, E_FAIL with problem naming the file and the key; E_OUTOFMEMORY. Nothing is
  // logged. Thread-safe.
  static HRESULT CheckSettings(std::string& problem);
};
