// Error log of the collections library.
//
// One record per error, one line: "<time> ERROR sev=<n> id=<id> at <file>:<line>: <text>",
// where <file> is the file's name without its folders (callers pass __FILE__, which may
// hold the build machine's paths).
// Records go to the file named by KRO_ERROR_LOG (appended to) or to standard error,
// also when that file cannot be opened. <time> is ISO-8601 UTC with milliseconds
// ("2024-05-01T12:34:56.789Z"). Line ends inside identifier, file or text become
// blanks, so a record always stays one line; null texts are written as empty.
// Thread-safe: records of concurrent callers never mix. Never throws.
#pragma once

#include "KROCollections_export.h"

namespace KROOmx {
KROCOLLECTIONS_EXPORT void LogError(int severity, const char* file, int line,
                                    const char* identifier, const char* text);
// The same, except that a record whose identifier and text repeat those of the last
// record written through this function is left out: a setting that is read several
// times per request is reported once, and again once it has changed.
KROCOLLECTIONS_EXPORT void LogErrorUnlessRepeated(int severity, const char* file, int line,
                                                  const char* identifier, const char* text);
}  // namespace KROOmx
