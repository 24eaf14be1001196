// A client monitor that records every event it hears, in order, for the client tests.
// Not thread-safe: for sessions that report on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KROIZUBClientMonitor.h"

namespace kro_client_test {

class RecordingMonitor : public KROIZUBClientMonitor {
 public:
  HRESULT Start(std::uint64_t totalSize, int streamCount) override {
    events.push_back("Start(" + std::to_string(totalSize) + "," + std::to_string(streamCount) +
                     ")");
    return S_OK;
  }
  HRESULT StartFile(KROUnicodeString fileName, std::uint64_t size) override {
    events.push_back("StartFile(" + fileName.str() + "," + std::to_string(size) + ")");
    return S_OK;
  }
  HRESULT EndFile() override {
    events.push_back("EndFile");
    return S_OK;
  }
  HRESULT UpdateStatus(std::uint32_t status) override {
    events.push_back("UpdateStatus(" + std::to_string(status) + ")");
    return S_OK;
  }
  HRESULT End() override {
    events.push_back("End");
    return S_OK;
  }
  HRESULT PushError(KROUnicodeString& file, KROUnicodeString& error) override {
    events.push_back("PushError(" + file.str() + ")");
    errors.push_back(error.str());
    return S_OK;
  }

  std::vector<std::string> events;
  std::vector<std::string> errors;  // the text of each PushError
};

}  // namespace kro_client_test
