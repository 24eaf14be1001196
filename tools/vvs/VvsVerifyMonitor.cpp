/*
 * Progress calls succeed without touching anything, so only PushError changes the map that ErrorOf
 * searches.
 */
#include "VvsVerifyMonitor.h"

HRESULT VvsVerifyMonitor::Start(std::uint64_t, int) { return S_OK; }
HRESULT VvsVerifyMonitor::StartFile(KROUnicodeString, std::uint64_t) { return S_OK; }
HRESULT VvsVerifyMonitor::EndFile() { return S_OK; }
HRESULT VvsVerifyMonitor::UpdateStatus(std::uint32_t) { return S_OK; }
HRESULT VvsVerifyMonitor::End() { return S_OK; }

HRESULT VvsVerifyMonitor::PushError(KROUnicodeString& file, KROUnicodeString& error) {
  // Copying the strings can throw; the caller gets a result code instead of an exception.
  try {
    _errors[file.str()] = error.str();
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

std::string VvsVerifyMonitor::ErrorOf(const std::string& name) const {
  const auto found = _errors.find(name);
  // An error pushed with empty text reads the same as none.
  return found == _errors.end() ? std::string() : found->second;
}
