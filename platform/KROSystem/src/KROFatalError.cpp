/*
 * Writes the text to standard error, then aborts the process.
 */
#include "KROFatalError.h"

#include <cstdio>
#include <cstdlib>

void KROFatalError(const char* text) {
  std::fprintf(stderr, "AssertionFailed: %s\n", text ? text : "");
  std::fflush(stderr);
  std::abort();
}
