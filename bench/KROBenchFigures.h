// What one measured step reports: its wall time, the peak resident memory of the process
// that ran it (of the tool, for a standard tool's step), and whether it worked.
#pragma once

namespace kro_bench {

struct Figures {
  double seconds = 0;
  long peakKiB = 0;
  bool ok = false;
};

}  // namespace kro_bench
