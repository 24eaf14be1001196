#include "KROOmxLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "KROTimes.h"

namespace {
// A record is one line: line ends inside a field become blanks.
void AppendOneLine(std::string& out, const char* text) {
  if (text == nullptr) return;
  for (const char* p = text; *p != '\0'; ++p) out += (*p == '\n' || *p == '\r') ? ' ' : *p;
}

// A record names the source file, not where it was built: only what follows the last
// "/" or "\" of the file given.
const char* BaseName(const char* file) {
  if (file == nullptr) return nullptr;
  const char* name = file;
  for (const char* p = file; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

namespace KROOmx {
void LogError(int severity, const char* file, int line, const char* identifier, const char* text) {
  try {
    std::string record = KROUtcTimestamp();
    record += " ERROR sev=" + std::to_string(severity) + " id=";
    AppendOneLine(record, identifier);
    record += " at ";
    AppendOneLine(record, BaseName(file));
    record += ":" + std::to_string(line) + ": ";
    AppendOneLine(record, text);
    record += '\n';

    std::lock_guard<std::mutex> guard(LogMutex());
    const char* path = std::getenv("KRO_ERROR_LOG");
    // Opened per record, so that a log rotated meanwhile is picked up; a log that cannot
    // be opened must not lose the record, which then goes to standard error.
    std::FILE* log = (path != nullptr && *path != '\0') ? std::fopen(path, "ae") : nullptr;
    std::FILE* out = log != nullptr ? log : stderr;
    std::fwrite(record.data(), 1, record.size(), out);
    std::fflush(out);
    if (log != nullptr) std::fclose(log);
  } catch (const std::exception&) {
    // Logging never fails its caller.
  }
}

void LogErrorUnlessRepeated(int severity, const char* file, int line, const char* identifier,
                            const char* text) {
  try {
    static std::mutex mutex;
    static std::string* last = new std::string();  // never freed: used until the process ends
    std::string record =
        std::string(identifier != nullptr ? identifier : "") + '\n' + (text != nullptr ? text : "");
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (record == *last) return;
      last->swap(record);
    }
    LogError(severity, file, line, identifier, text);
  } catch (const std::exception&) {
    // Logging never fails its caller.
  }
}
}  // namespace KROOmx
