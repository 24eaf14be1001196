// KROZUBStoreErrorText: the words for a failure code in the store's and the client's error
// messages: those of the one table of result words (KRODescribeResult), so that a code
// shows as a hex number only where the table has no words for it.
#pragma once

#include <string>

#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROZUBStoreErrorText {
 public:
  // "<words>" or "<words>; <hint>".
  static std::string Of(HRESULT hr);
  // "<what failed>: <words>[; <hint>]"; what names the stream, file or store.
  static std::string Failed(const KROUnicodeString& what, HRESULT hr);
};
