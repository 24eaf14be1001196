// KROZUBMonitorEnd: ends a monitor's report (End) however a client session's run leaves.
// The monitor is not owned and may be null (nothing is called then). Not thread-safe: one
// scope on one thread.
#pragma once

#include "KROIZUBClientMonitor.h"

class KROZUBMonitorEnd {
 public:
  explicit KROZUBMonitorEnd(KROIZUBClientMonitor* monitor) : _monitor(monitor) {}
  ~KROZUBMonitorEnd() {
    if (_monitor) _monitor->End();
  }
  KROZUBMonitorEnd(const KROZUBMonitorEnd&) = delete;
  KROZUBMonitorEnd& operator=(const KROZUBMonitorEnd&) = delete;

 private:
  KROIZUBClientMonitor* _monitor;
};
