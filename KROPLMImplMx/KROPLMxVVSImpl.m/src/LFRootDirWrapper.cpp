#include "LFRootDirWrapper.h"

#include <mutex>
#include <utility>

#include "KROExceptionResult.h"
#include "KROLFRootDirSettingsReader.h"
#include "KROLFSystemSettingSource.h"
#include "KROOmxLog.h"

LFRootDirWrapper* LFRootDirWrapper::_Wrapper = nullptr;

namespace {

// Guards the creation of the process-wide instance and every read of _Wrapper. A
// function-local static so that it exists before any static initialiser can call in.
std::mutex& InstanceMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

LFRootDirWrapper::LFRootDirWrapper() = default;

LFRootDirWrapper::LFRootDirWrapper(KROUnicodeString& unixWorking, KROUnicodeString& unixStaging,
                                   KROUnicodeString& windowsWorking,
                                   KROUnicodeString& windowsStaging, KROServerType& serverType)
    : _unixWorking(unixWorking),
      _unixStaging(unixStaging),
      _windowsWorking(windowsWorking),
      _windowsStaging(windowsStaging),
      _serverType(serverType) {}

LFRootDirWrapper::LFRootDirWrapper(const LFRootDirWrapper& other) = default;

LFRootDirWrapper& LFRootDirWrapper::operator=(const LFRootDirWrapper& other) {
  if (this == &other) return *this;
  // Copy first, then move in: if a copy runs out of memory this object is unchanged.
  KROUnicodeString unixWorking = other._unixWorking;
  KROUnicodeString unixStaging = other._unixStaging;
  KROUnicodeString windowsWorking = other._windowsWorking;
  KROUnicodeString windowsStaging = other._windowsStaging;
  KROUnicodeString prefix = other._prefix;
  _unixWorking = std::move(unixWorking);
  _unixStaging = std::move(unixStaging);
  _windowsWorking = std::move(windowsWorking);
  _windowsStaging = std::move(windowsStaging);
  _prefix = std::move(prefix);
  _serverType = other._serverType;
  return *this;
}

LFRootDirWrapper::~LFRootDirWrapper() = default;

HRESULT LFRootDirWrapper::GetInstanceWrapper(LFRootDirWrapper& wrapper) {
  try {
    std::lock_guard<std::mutex> guard(InstanceMutex());
    if (_Wrapper == nullptr) {
      // A failed reading leaves _Wrapper null, so the next call reads again.
      const HRESULT hr = _CreateStaticInstance();
      if (FAILED(hr)) return hr;
    }
    wrapper = *_Wrapper;
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT LFRootDirWrapper::_CreateStaticInstance() {
  KROLFSystemSettingSource source;
  LFRootDirWrapper values;
  std::string problem;
  const HRESULT hr = KROLFRootDirSettingsReader::Read(source, values, problem);
  if (FAILED(hr)) {
    // Callers answer with the code only; the log says which setting to fix.
    if (!problem.empty())
      KROOmx::LogErrorUnlessRepeated(1, __FILE__, __LINE__, "SETTINGS", problem.c_str());
    return hr;
  }
  // Lives until the process ends: copies are handed out for the whole run.
  _Wrapper = new LFRootDirWrapper(values);
  return S_OK;
}

KROUnicodeString LFRootDirWrapper::getUnixLFRootWorkingDir() const { return _unixWorking; }
KROUnicodeString LFRootDirWrapper::getUnixLFRootStagingDir() const { return _unixStaging; }
KROUnicodeString LFRootDirWrapper::getWindowsLFRootWorkingDir() const { return _windowsWorking; }
KROUnicodeString LFRootDirWrapper::getWindowsLFRootStagingDir() const { return _windowsStaging; }
KROUnicodeString LFRootDirWrapper::getPrefix() const { return _prefix; }
LFRootDirWrapper::KROServerType LFRootDirWrapper::getServerType() const { return _serverType; }

void LFRootDirWrapper::setUnixLFRootWorkingDir(KROUnicodeString& value) { _unixWorking = value; }
void LFRootDirWrapper::setUnixLFRootStagingDir(KROUnicodeString& value) { _unixStaging = value; }
void LFRootDirWrapper::setWindowsLFRootWorkingDir(KROUnicodeString& value) {
  _windowsWorking = value;
}
void LFRootDirWrapper::setWindowsLFRootStagingDir(KROUnicodeString& value) {
  _windowsStaging = value;
}
