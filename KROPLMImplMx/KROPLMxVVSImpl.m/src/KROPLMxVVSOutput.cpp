/*
 * Writes by explicit length, so the text needs no terminating null.
 */
#include "KROPLMxVVSOutput.h"

#include <cstdio>

void KROPLMxVVSWriteLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
