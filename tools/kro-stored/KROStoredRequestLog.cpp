/*
 * Formats one JSON line per record and appends it to the log file, or to standard error while no
 * file is open. Write and Note both build their text first and hand it to Line, which adds the
 * newline and holds the lock just for the output, so lines of different threads do not mix.
 */
#include "KROStoredRequestLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "KROErrnoResult.h"
#include "KROExceptionResult.h"

namespace {
std::string Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder keeps the part below a second: 1234567 ms gives 567.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

// text as a JSON string (bytes that are not UTF-8 replaced).
std::string Quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

HRESULT KROStoredRequestLog::Open(const std::string& path) {
  if (path == "-") return S_OK;
  // O_APPEND puts each write at the current end of the file, and O_NOFOLLOW refuses a path whose
  // last component is a symbolic link.
  KROFileDescriptor file(
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.IsOpen()) return KROResultFromErrno(errno);
  std::lock_guard<std::mutex> hold(_lock);
  _file = std::move(file);
  return S_OK;
}

void KROStoredRequestLog::Line(std::string line) {
  line += '\n';
  std::lock_guard<std::mutex> hold(_lock);
  if (_file.IsOpen()) {
    _file.WriteAll(line.data(), line.size());
  } else {
    // Borrows the descriptor for its WriteAll; without the Release below, the destructor would
    // close standard error.
    KROFileDescriptor err(STDERR_FILENO);
    err.WriteAll(line.data(), line.size());
    err.Release();
  }
}

void KROStoredRequestLog::Write(const KROStoredLogRecord& record) {
  // Written out field by field (in the order a JSON object of them dumps): one line per
  // request, so no object is built for it.
  KROGuardQuietly([&] {
    std::string line = "{\"bytes\":" + std::to_string(record.bytes);
    // The cast cuts the fraction off: 12.9 ms is logged as 12.
    line += ",\"durationMs\":" + std::to_string(static_cast<std::int64_t>(record.durationMs));
    line += ",\"operation\":" + Quoted(record.operation);
    line += ",\"peer\":" + Quoted(record.peer);
    line += ",\"status\":" + std::to_string(record.status);
    line += ",\"store\":" + Quoted(record.store);
    line += ",\"stream\":" + Quoted(record.stream);
    line += ",\"time\":" + Quoted(Now()) + "}";
    Line(std::move(line));
  });
}

void KROStoredRequestLog::Note(const std::string& event, const std::string& detail) {
  KROGuardQuietly([&] {
    // The JSON object sorts its keys, so the line reads detail, event, time.
    const nlohmann::json line = {{"time", Now()}, {"event", event}, {"detail", detail}};
    Line(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
}
