// Failure messages of the module: one line each on standard output, flushed at once so
// that they interleave correctly with the host's own output.
#pragma once

#include <string_view>

void KROPLMxVVSWriteLine(std::string_view text);
