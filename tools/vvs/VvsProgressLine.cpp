/*
 * Turns one snapshot of a transfer into a line of text; Format works out the share, rate and time
 * left, and hands the time to Duration.
 */
#include "VvsProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string VvsProgressLine::Duration(double seconds) {
  // The negated comparison also catches NaN; the upper bound keeps the conversion to an integer in
  // range.
  if (!(seconds >= 0) || !std::isfinite(seconds) || seconds > 1e8) return "--:--";
  // Rounded up, so 59.2 seconds show as "1:00" and 0:00 appears only when nothing is left.
  const auto whole = static_cast<unsigned long long>(std::ceil(seconds));
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                  whole % 60);
  else
    std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
  return text;
}

std::string VvsProgressLine::Format(const std::string& verb, const VvsProgressState& s) {
  // Capped so that totalBytes - bytes below cannot wrap around.
  const std::uint64_t bytes = s.totalBytes > 0 ? std::min(s.bytes, s.totalBytes) : s.bytes;
  const double fraction =
      s.totalBytes > 0   ? static_cast<double>(bytes) / static_cast<double>(s.totalBytes)
      : s.totalFiles > 0 ? std::min(1.0, static_cast<double>(s.files) / s.totalFiles)
                         : 0.0;
  constexpr int kWidth = 30;
  // Half done gives 15 marks and 15 spaces; the precision cuts the marks from a literal that must
  // be kWidth long.
  const int filled = static_cast<int>(fraction * kWidth);
  const double rate = s.seconds > 0 ? static_cast<double>(bytes) / s.seconds : 0;
  const double left =
      s.totalBytes > 0 && rate > 0 ? static_cast<double>(s.totalBytes - bytes) / rate : -1;
  char total[32] = "";
  if (s.totalBytes > 0)
    std::snprintf(total, sizeof total, "/%.1f", static_cast<double>(s.totalBytes) / 1e6);
  char line[256];
  std::snprintf(line, sizeof line,
                "%-8s [%.*s%*s] %3d%%  %d/%d files  %.1f%s MB  %.1f MB/s  %s left", verb.c_str(),
                filled, "##############################", kWidth - filled, "",
                static_cast<int>(fraction * 100), s.files, s.totalFiles,
                static_cast<double>(bytes) / 1e6, total, rate / 1e6, Duration(left).c_str());
  return line;
}
