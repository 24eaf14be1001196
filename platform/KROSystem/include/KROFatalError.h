// Fatal assertion of the system framework: for invariants the host guarantees.
#pragma once

#include "KROSystem_export.h"

// Writes "AssertionFailed: " followed by the text to standard error and aborts.
[[noreturn]] KROSYSTEM_EXPORT void KROFatalError(const char* text);
