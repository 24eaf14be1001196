#include "KROVVSMTAsyncTraces.h"

#include <new>

#include "KROOmxEnv.h"

KROVVSMTAsyncTraces::KROVVSMTAsyncTraces()
    : _enabled(KROOmxGetBoolEnvValue("KRO_VVS_MT_TRACES", false)), _channel("VVSMTAsync") {}

KROVVSMTAsyncTraces& KROVVSMTAsyncTraces::get() {
  static KROVVSMTAsyncTraces instance;
  return instance;
}

bool KROVVSMTAsyncTraces::IsEnabled() const { return _enabled; }

void KROVVSMTAsyncTraces::Event(int first, int second, const std::string& text) {
  if (!_enabled || !_channel.IsActive()) return;
  try {
    const std::string line =
        "[" + std::to_string(first) + "," + std::to_string(second) + "] " + text + "\n";
    // The text is data, never a format: it may hold '%' (file names).
    _channel.TraPrint("%s", line.c_str());
  } catch (const std::bad_alloc&) {
    // A trace line that cannot be built is dropped; tracing never fails the caller.
  }
}
