// Extraction of the archives of a compressed checkout, with the massive copy's sink,
// buffer, messages and timing; the steps themselves are the shared extraction's.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "KROPLMxTracing.h"
#include "KROPLMxVVSArchiveExtraction.h"
#include "KROPLMxVVSHelperServices.h"
#include "KROPLMxVVSMassiveCopy.h"
#include "KROPLMxVVSOutput.h"
#include "KROTimes.h"

namespace {

class MassiveCopyExtraction final : public KROPLMxVVSArchiveExtractionVariant {
 public:
  // buffer: the copy's own, allocated here on first use and kept by the copy.
  MassiveCopyExtraction(KROOutputStreamSource& sink, std::unique_ptr<char[]>& buffer)
      : _sink(sink), _buffer(buffer) {}

  HRESULT Destination(KROILockBytes2*& out, const KROUnicodeString& entryName) override {
    out = nullptr;
    const HRESULT result = _sink.getOutStream(out, entryName, 0);
    // A sink may hand out a lock bytes with a positive code; the extraction does not
    // take it then, so its reference is dropped here.
    if (result != S_OK && out != nullptr) {
      out->Release();
      out = nullptr;
    }
    return result;
  }
  char* Buffer() override {
    // Value-initialised, so zeroed.
    if (!_buffer) _buffer.reset(new (std::nothrow) char[KROPLMxVVSArchiveExtraction::BufferSize]());
    return _buffer.get();
  }
  void Failure(const char* text) override {
    std::string line = "KROPLMxVVSMassiveCopy::ILB2Unzip ";
    line += text;
    if (std::strcmp(text, KROPLMxVVSArchiveExtraction::CloseArchiveFailed) == 0) line += ' ';
    KROPLMxVVSWriteLine(line);
  }
  void EntryDone() override {
    KROPLMxTracing::TraceOption.TraPrint("MassiveCopy ZIP extract OK\n");
  }
  bool OpenWithSysPath() override { return false; }

 private:
  KROOutputStreamSource& _sink;
  std::unique_ptr<char[]>& _buffer;
};

}  // namespace

HRESULT KROPLMxVVSMassiveCopy::ILB2Unzip(KROOutputStreamSource& iSink, KROUnicodeString& iZipPath) {
  std::uint32_t timer = KROResetTimes(KRO_NEW_TIMER);
  MassiveCopyExtraction variant(iSink, _UnzipBuffer);
  const HRESULT result = KROPLMxVVSArchiveExtraction::Run(variant, iZipPath);
  // The timing covers a completed extraction only.
  if (result == S_OK) KROPLMxVVSHelperServices::TraceTimer(timer, " Extract each file from Zip ");
  return result;
}
