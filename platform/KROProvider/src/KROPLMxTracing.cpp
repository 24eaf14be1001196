#include "KROPLMxTracing.h"

#include "KROOmxEnv.h"

KROTrace KROPLMxTracing::TraceOption("PLMxVVS");

unsigned int KROPLMxTracing::env() {
  // The flags are a bit mask; a negative value keeps its bits.
  static const unsigned int flags =
      static_cast<unsigned int>(KROOmxGetIntEnvValue("KRO_PLMX_TRACE_FLAGS", 0));
  return flags;
}
