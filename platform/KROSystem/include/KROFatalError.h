// Fatal assertion of the system framework: for invariants the host guarantees.
#pragma once

// Writes "AssertionFailed: " followed by the text to standard error and aborts.
[[noreturn]] void KROFatalError(const char* text);
