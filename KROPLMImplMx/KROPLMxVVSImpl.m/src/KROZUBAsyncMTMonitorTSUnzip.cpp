// The monitor's archive extraction: the shared steps of KROPLMxVVSArchiveExtraction with
// the monitor's sink, buffer and events.
#include <memory>
#include <new>

#include "KROPLMxVVSArchiveExtraction.h"
#include "KROZUBAsyncMTMonitorTS.h"
#include "KROZUBAsyncMTMonitorTSEvents.h"

namespace {

using Events = KROZUBAsyncMTMonitorTSEvents;

// One extraction run of the monitor: the destinations come from the thread-safe sink,
// the buffer lives as long as the run, messages are events ending with the address.
class MonitorExtraction final : public KROPLMxVVSArchiveExtractionVariant {
 public:
  MonitorExtraction(KROTSOutputStreamSource& sink, std::uint64_t address)
      : _sink(sink), _address(address) {}

  HRESULT Destination(KROILockBytes2*& out, const KROUnicodeString& entryName) override {
    return _sink.getOutStream(out, KROSysTSUnicodeString(entryName), 0);
  }

  char* Buffer() override {
    if (!_buffer) _buffer.reset(new (std::nothrow) char[KROPLMxVVSArchiveExtraction::BufferSize]());
    return _buffer.get();
  }

  void Failure(const char* text) override {
    Events::Send(0, 514, "KROZUBAsyncMTMonitorTS::ILB2Unzip %s %I64x", text, _address);
  }

  void EntryDone() override {
    Events::Send(0, 514, "KROZUBAsyncMTMonitorTS ZIP extract OK %I64x", _address);
  }

  bool OpenWithSysPath() override { return true; }

 private:
  KROTSOutputStreamSource& _sink;
  const std::uint64_t _address;
  std::unique_ptr<char[]> _buffer;
};

}  // namespace

HRESULT KROZUBAsyncMTMonitorTS::ILB2Unzip(KROTSOutputStreamSource& iSource,
                                          KROUnicodeString& iArchivePath) {
  MonitorExtraction extraction(iSource, _Address());
  return KROPLMxVVSArchiveExtraction::Run(extraction, iArchivePath);
}
