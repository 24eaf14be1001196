// KROZUBStoreErrorText: the words for a store failure code, for error messages.
#pragma once

#include <string>

#include "KROTypes.h"

class KROZUBStoreErrorText {
 public:
  static std::string Of(HRESULT hr);
};
