/*
 * Formats trace messages and passes them to the shared KROTraceOutput, provided it is active for
 * this object's name. TraPrint first translates the format's length prefixes, then formats twice:
 * once to learn the size and once to fill the text.
 */
#include "KROTrace.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "KROTraceOutput.h"

KROTrace::KROTrace(const char* name) : _name(name ? name : "") {}

bool KROTrace::IsActive() const {
  try {
    return KROTraceOutput::Instance().IsActive(_name);
  } catch (const std::exception&) {
    return false;
  }
}

void KROTrace::TraPrint(const char* format, ...) const {
  if (format == nullptr || !IsActive()) return;
  try {
    const std::string native = KROTranslateTraceFormat(format);
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so the second pass needs its own copy, taken beforehand.
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, native.c_str(), args);
    va_end(args);
    if (size < 0) {
      va_end(again);
      return;
    }
    // One byte more for the terminator, cut off again below.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), native.c_str(), again);
    va_end(again);
    text.resize(static_cast<std::size_t>(size));
    KROTraceOutput::Instance().Write(text);
  } catch (const std::exception&) {
    // A trace that cannot be built is dropped; tracing never fails its caller.
  }
}

void KROTrace::ReloadSettings() { KROTraceOutput::Instance().Reset(); }

std::string KROTranslateTraceFormat(const char* format) {
  std::string out;
  if (format == nullptr) return out;
  const std::string_view text(format);
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i++];
    out += c;
    if (c != '%') continue;
    // Copied as a pair, so the second "%" does not start a conversion.
    if (i < text.size() && text[i] == '%') {
      out += text[i++];
      continue;
    }
    // Flags, width and precision stay as they are; only the length prefix changes.
    while (i < text.size() &&
           std::string_view("-+ #0123456789.*'").find(text[i]) != std::string_view::npos) {
      out += text[i++];
    }
    // "%08I64x" becomes "%08llx"; the conversion letter is copied by the next round.
    if (text.substr(i, 3) == "I64") {
      out += "ll";
      i += 3;
    }
  }
  return out;
}
