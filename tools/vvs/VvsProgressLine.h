// VvsProgressLine: the words of a progress bar, from where a transfer stands.
//
// "download [#####     ]  50%  3/6 files  5.0/10.0 MB  2.5 MB/s  0:02 left": the share
// done (by bytes when the total is known, else by files), the files, the bytes done and
// their total, the mean rate so far and the time left at that rate ("--:--" until a rate
// is known; hours shown as "1:02:03"). Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <string>

struct VvsProgressState {
  std::uint64_t bytes = 0;
  std::uint64_t totalBytes = 0;  // 0: not known
  int files = 0;
  int totalFiles = 0;
  double seconds = 0;  // since the transfer started
};

class VvsProgressLine {
 public:
  static std::string Format(const std::string& verb, const VvsProgressState& state);
  // "m:ss", or "h:mm:ss" from an hour on; "--:--" for a negative or unknown time.
  static std::string Duration(double seconds);
};
