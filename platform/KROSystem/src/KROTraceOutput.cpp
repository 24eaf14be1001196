/*
 * Lazily reads the trace settings from the environment and sends trace text to a file or to
 * standard error. IsActive and Write both take the mutex and then call LoadLocked, which does
 * nothing more until Reset clears _loaded. The trace file is opened separately, at the first Write
 * that has a path, so merely asking about a channel creates no file.
 */
#include "KROTraceOutput.h"

#include <cstdio>
#include <cstdlib>

namespace {
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}
}  // namespace

KROTraceOutput& KROTraceOutput::Instance() {
  // Never destroyed, so that traces written during static destruction still work.
  static auto* instance = new KROTraceOutput();
  return *instance;
}

// The caller must already hold _mutex, which is not recursive, so no lock is taken here.
void KROTraceOutput::LoadLocked() {
  if (_loaded) return;
  _all = false;
  _channels.clear();
  if (const char* list = std::getenv("KRO_TRACE")) {
    std::string_view rest(list);
    // A value of "a, b,,all" adds the channels a and b, skips the empty item and sets _all.
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string_view item = Trim(rest.substr(0, comma));
      if (item == "all")
        _all = true;
      else if (!item.empty())
        _channels.emplace(item);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  const char* file = std::getenv("KRO_TRACE_FILE");
  _filePath = (file != nullptr) ? file : "";
  _loaded = true;
}

bool KROTraceOutput::IsActive(std::string_view channel) {
  std::lock_guard<std::mutex> guard(_mutex);
  LoadLocked();
  return _all || _channels.find(channel) != _channels.end();
}

void KROTraceOutput::Write(std::string_view text) {
  std::lock_guard<std::mutex> guard(_mutex);
  LoadLocked();
  // A failed open leaves _file null, so the next Write tries again.
  if (_file == nullptr && !_filePath.empty()) _file = std::fopen(_filePath.c_str(), "ae");
  // A trace file that cannot be opened must not make the lines vanish.
  std::FILE* out = _file != nullptr ? _file : stderr;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

void KROTraceOutput::Reset() {
  std::lock_guard<std::mutex> guard(_mutex);
  // Standard error is never stored in _file, so it cannot be closed here.
  if (_file != nullptr) std::fclose(_file);
  _file = nullptr;
  _loaded = false;
}
