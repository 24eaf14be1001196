// KROPLMxTracing: the provider's trace channel, named "PLMxVVS" (see KROTrace).
#pragma once

#include "KROTrace.h"

class KROPLMxTracing {
 public:
  static KROTrace TraceOption;
};
