#include "KROPLMxTracing.h"

KROTrace KROPLMxTracing::TraceOption("PLMxVVS");
