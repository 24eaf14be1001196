/*
 * Formats a trace text in two passes, measuring first and then writing, and sends it as one event
 * when the trace source is enabled.
 */
#include "KROZUBAsyncMTMonitorTSEvents.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include "KROTrace.h"
#include "KROVVSMTAsyncTraces.h"

namespace {

std::string FormatText(const char* format, std::va_list args) {
  const std::string native = KROTranslateTraceFormat(format);
  // The measuring pass uses up the list it is given, so it gets a copy and args stays fresh for
  // the writing pass.
  std::va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, native.c_str(), measure);
  va_end(measure);
  if (length <= 0) return {};
  // vsnprintf also writes a closing zero: a text of 5 characters needs 6 bytes, and the resize
  // below drops the sixth.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), native.c_str(), args);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

void KROZUBAsyncMTMonitorTSEvents::Send(int first, int second, const char* format, ...) {
  KROVVSMTAsyncTraces& traces = KROVVSMTAsyncTraces::get();
  if (!traces.IsEnabled()) return;
  std::string text;
  bool built = true;
  std::va_list args;
  va_start(args, format);
  try {
    text = FormatText(format, args);
  } catch (const std::bad_alloc&) {
    built = false;
  }
  va_end(args);
  if (built) traces.Event(first, second, text);
}
