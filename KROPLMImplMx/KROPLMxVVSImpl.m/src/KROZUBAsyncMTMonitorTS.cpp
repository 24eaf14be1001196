#include "KROZUBAsyncMTMonitorTS.h"

#include <cstdio>
#include <mutex>

#include "KROExceptionResult.h"
#include "KROFatalError.h"
#include "KROFile.h"
#include "KROTimes.h"
#include "KROVVSEnv.h"
#include "KROZUBAsyncMTMonitorTSEvents.h"

// Both are constant-initialised, so they exist before any code of the module runs.
KROMutex KROZUBAsyncMTMonitorTS::_lock;
std::atomic<bool> KROZUBAsyncMTMonitorTS::_UnzipFailureToSimulate{true};

namespace {

using Events = KROZUBAsyncMTMonitorTSEvents;

constexpr const char* kUnzipFailedText = "KROZUBAsyncMTMonitorTS: PushError for unzip FAILED";

// Holds the calling download thread until a file exists at path. Only "not found" keeps
// it waiting: a path that cannot be examined must not hold the thread for ever.
void WaitForFile(const KROUnicodeString& path) {
  while (KROFileAccess(path, 0) == STG_E_FILENOTFOUND) {
    std::fputs(
        "KROZUBAsyncMTMonitorTS::Start: waiting in download thread for wait file to be "
        "created.\n",
        stdout);
    std::fflush(stdout);
    KROSleep(1);
  }
}

}  // namespace

KROZUBAsyncMTMonitorTS::KROZUBAsyncMTMonitorTS(KROVVSObserver* iObserver,
                                               KROTSOutputStreamSource* iSource,
                                               std::uint32_t iExpectedEndCount)
    : _pVVSObserver(iObserver), _pTSOutStreamSrc(iSource), _ExpectedEndCount(iExpectedEndCount) {
  if (!_pVVSObserver) KROFatalError("KROZUBAsyncMTMonitorTS constructed without an observer");
}

KROZUBAsyncMTMonitorTS::~KROZUBAsyncMTMonitorTS() {
  _pVVSObserver = nullptr;
  delete _pTSOutStreamSrc;
  _pTSOutStreamSrc = nullptr;
}

std::uint64_t KROZUBAsyncMTMonitorTS::_Address() const {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
}

HRESULT KROZUBAsyncMTMonitorTS::QueryInterface(const GUID&, void**) { return E_FAIL; }

ULONG KROZUBAsyncMTMonitorTS::AddRef() {
  std::lock_guard<KROMutex> guard(_lock);
  return ++_RefCount;
}

ULONG KROZUBAsyncMTMonitorTS::Release() {
  // Destruction runs under the lock too, so no other thread can count on this monitor
  // while it is being destroyed.
  std::lock_guard<KROMutex> guard(_lock);
  const ULONG count = --_RefCount;
  if (count == 0) delete this;
  return count;
}

HRESULT KROZUBAsyncMTMonitorTS::Start(std::uint64_t totalSize, int streamCount) {
  return KROGuard([&] {
    Events::Send(0, 514,
                 "KROZUBAsyncMTMonitorTS: Start from monitor %I64x of size %I64u of streams %d",
                 _Address(), totalSize, streamCount);
    const KROUnicodeString& waitFilePath = KROVVSEnv::env().waitFilePath;
    if (!waitFilePath.IsEmpty()) WaitForFile(waitFilePath);
    return _pVVSObserver->Start(totalSize, streamCount);
  });
}

HRESULT KROZUBAsyncMTMonitorTS::StartFile(KROSysTSUnicodeString fileName, std::uint64_t size) {
  return KROGuard([&] {
    Events::Send(0, 1026,
                 "KROZUBAsyncMTMonitorTS: StartFile from monitor %I64x of file %s of size %I64u",
                 _Address(), fileName.ConvertToChar(), size);
    return _pVVSObserver->StartFile(fileName.ToUnicodeString(), size);
  });
}

HRESULT KROZUBAsyncMTMonitorTS::EndFile() {
  Events::Send(0, 1026, "KROZUBAsyncMTMonitorTS: EndFile from monitor %I64x", _Address());
  return _pVVSObserver->EndFile();
}

HRESULT KROZUBAsyncMTMonitorTS::UpdateStatus(std::uint32_t status) {
  return _pVVSObserver->UpdateStatus(status);
}

HRESULT KROZUBAsyncMTMonitorTS::PushError(KROSysTSUnicodeString fileName,
                                          KROSysTSUnicodeString error) {
  _ReturnCode = E_FAIL;
  return KROGuard([&] {
    Events::Send(2, 514,
                 "KROZUBAsyncMTMonitorTS: PushError from monitor %I64x of file %s with error %s",
                 _Address(), fileName.ConvertToChar(), error.ConvertToChar());
    KROUnicodeString file = fileName.ToUnicodeString();
    KROUnicodeString text = error.ToUnicodeString();
    return _pVVSObserver->PushError(file, text);
  });
}

HRESULT KROZUBAsyncMTMonitorTS::SetReturnCode(std::int32_t code) {
  _ReturnCode = code;
  return code;
}

HRESULT KROZUBAsyncMTMonitorTS::End() {
  Events::Send(0, 514, "KROZUBAsyncMTMonitorTS: End from monitor %I64x", _Address());
  _ReturnCode = E_FAIL;
  {
    std::lock_guard<KROMutex> guard(_lock);
    ++_EndCount;
    // Another download thread is still running (or the download was finished already).
    if (static_cast<std::uint32_t>(_EndCount) != _ExpectedEndCount) return S_OK;
  }
  return KROGuard([&] { return _FinishDownload(); });
}

HRESULT KROZUBAsyncMTMonitorTS::_FinishDownload() {
  if (!_pTSOutStreamSrc) {
    // Nothing to extract from: the observer is still ended, the caller told of the misuse.
    _pVVSObserver->End();
    return E_FAIL;
  }
  const KROSysTSVectorOfUnicodeString archives = _pTSOutStreamSrc->getZOutStreams();
  std::int64_t archiveSize = 0;
  for (const KROSysTSUnicodeString& archive : archives) {
    KROUnicodeString path = archive.ToUnicodeString();
    KROStat64 stat;
    if (SUCCEEDED(KROFileStat64(path, stat))) archiveSize = static_cast<std::int64_t>(stat.size);

    _ReturnCode = ILB2Unzip(*_pTSOutStreamSrc, path);
    Events::Send(0, 1026,
                 "KROZUBAsyncMTMonitorTS::End ZIP finished from monitor %I64x of size %I64d",
                 _Address(), archiveSize);

    // Exactly one archive completion per process is reported as failed while the
    // setting is on, whichever monitor and thread makes it.
    if (KROVVSEnv::env().unzipFailureSimulation && _UnzipFailureToSimulate.exchange(false))
      _ReturnCode = E_FAIL;

    // Anything but S_OK stopped the extraction, a positive code from the sink included:
    // entries are missing, so the observer must hear of it.
    if (_ReturnCode.load() != S_OK) {
      Events::Send(0, 1026, "%s", kUnzipFailedText);
      KROUnicodeString file(kUnzipFailedText);
      KROUnicodeString error(kUnzipFailedText);
      _pVVSObserver->PushError(file, error);
    }
  }
  return _pVVSObserver->End();
}
