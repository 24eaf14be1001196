// KROPLMxTracing: the provider's trace channel, named "PLMxVVS" (see KROTrace), and its
// tracing flags.
#pragma once

#include "KROProvider_export.h"
#include "KROTrace.h"

class KROPROVIDER_EXPORT KROPLMxTracing {
 public:
  static KROTrace TraceOption;

  // The provider's tracing flags: the integer environment variable KRO_PLMX_TRACE_FLAGS,
  // read once per process (0 when unset or not a whole number). Bit 3 (0x8) asks for the
  // URL of every stream opened for a check-in. Thread-safe.
  static unsigned int env();
};
