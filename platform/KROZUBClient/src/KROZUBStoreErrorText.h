// KROZUBStoreErrorText: the words for a store failure code, for error messages: those of
// the one table of result words (KRODescribeResult).
#pragma once

#include <string>

#include "KROTypes.h"

class KROZUBStoreErrorText {
 public:
  static std::string Of(HRESULT hr);
};
