// Error log of the collections library.
//
// One record per error, one line: "<time> ERROR sev=<n> id=<id> at <file>:<line>: <text>".
// Records go to the file named by KRO_ERROR_LOG (appended to) or to standard error.
#pragma once

namespace KROOmx {
void LogError(int severity, const char* file, int line, const char* identifier,
              const char* text);
}  // namespace KROOmx
