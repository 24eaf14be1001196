// KROZUBAsyncMTMonitorTSEvents: the trace events of the multi-threaded download monitor.
//
// Send formats the text as KROTrace formats (printf with the "I64" length prefix read as
// 64-bit: pass std::uint64_t / std::int64_t for "%I64u", "%I64d", "%I64x") and emits it
// as one event (first, second, text) on KROVVSMTAsyncTraces. When that source is not
// enabled nothing is formatted. The monitor's address ends most texts: it is written
// with "%I64x" (lower-case hexadecimal, all of its digits). A text that cannot be built
// (no memory) is dropped: events never fail the caller. Thread-safe; never throws.
#pragma once

class KROZUBAsyncMTMonitorTSEvents {
 public:
  KROZUBAsyncMTMonitorTSEvents() = delete;

  static void Send(int first, int second, const char* format, ...);
};
