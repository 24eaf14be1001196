/*
 * Appends finished lines to the destination that the environment names at that moment. Each write
 * opens, flushes and closes the file again, so no handle is kept between records.
 */
#include "KROOmsXmlTraces.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {
// An empty value counts as unset. The pointer refers to the environment's own storage, not to a
// copy.
const char* Destination() {
  const char* value = std::getenv("KRO_XML_TRACE");
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

std::mutex& OutputMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

bool KROOmsXmlTraces::IsActive() { return Destination() != nullptr; }

KROOmsXmlRecord KROOmsXmlTraces::GetOmsXmlTracer(const char* framework, const char* severity,
                                                 const InfoMessage& id, int code,
                                                 const char* module) {
  return KROOmsXmlRecord(framework, severity, id, code, module);
}

void KROOmsXmlTraces::WriteLine(std::string_view line) {
  try {
    std::string text(line);
    text += '\n';
    std::lock_guard<std::mutex> guard(OutputMutex());
    const char* destination = Destination();
    if (destination == nullptr) return;
    // A null file means either "stderr" was asked for or the open failed; both end at standard
    // error. The "e" sets close-on-exec, so child programs do not inherit the file.
    std::FILE* file =
        std::strcmp(destination, "stderr") == 0 ? nullptr : std::fopen(destination, "ae");
    std::FILE* out = file != nullptr ? file : stderr;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    if (file != nullptr) std::fclose(file);
  } catch (const std::exception&) {
    // Tracing never fails its caller.
  }
}
