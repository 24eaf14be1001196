// KROZUBAsyncMTMonitorTS: the progress monitor of a multi-threaded download.
//
// The host builds one with the vault observer, the thread-safe sink the download threads
// write into, and the number of End calls the threads make in all, then hands it to the
// file-server client. Every report of a download thread is forwarded to the observer as
// it comes (no lock is taken: the observer must accept calls from several threads), with
// an event on KROVVSMTAsyncTraces when that source is enabled. The End that brings the
// count of End calls to the expected number extracts, on its own thread, every zip
// archive the sink created (in creation order), pushes
// "KROZUBAsyncMTMonitorTS: PushError for unzip FAILED" to the observer for each archive
// whose extraction did not give S_OK (a positive code from the sink stops an extraction
// too), and returns the observer's End. Earlier End calls, and any after the
// expected number, return S_OK and touch neither the sink nor the observer.
//
// Ownership: the observer is not owned (never released) and must outlive the monitor;
// the sink is owned and destroyed with the monitor. Reference counted: 1 at
// construction, the last Release destroys (under _lock). Not copyable.
//
// Settings (KROVVSEnv): waitFilePath holds every Start until a file exists there;
// unzipFailureSimulation reports the first archive completion of the process as failed.
//
// Misuse: a null observer stops the process (KROFatalError). A final End without a sink
// has nothing to extract: it ends the observer and returns E_FAIL.
//
// No exception leaves an operation (E_OUTOFMEMORY when memory runs out).
#pragma once

#include <atomic>
#include <cstdint>

#include "KROIZUBClientMonitorTS.h"
#include "KROMutex.h"
#include "KROPLMxVVSImpl_export.h"
#include "KROTSOutputStreamSource.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSObserver.h"

class KROPLMXVVSIMPL_EXPORT KROZUBAsyncMTMonitorTS : public KROIZUBClientMonitorTS {
 public:
  // iObserver is required; iSource (may be null) is taken over; iExpectedEndCount is the
  // number of End calls that complete the download.
  KROZUBAsyncMTMonitorTS(KROVVSObserver* iObserver, KROTSOutputStreamSource* iSource,
                         std::uint32_t iExpectedEndCount);
  KROZUBAsyncMTMonitorTS(const KROZUBAsyncMTMonitorTS&) = delete;
  KROZUBAsyncMTMonitorTS& operator=(const KROZUBAsyncMTMonitorTS&) = delete;

  // Hands out no interface: E_FAIL, out untouched.
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  // The new count.
  ULONG AddRef() override;
  ULONG Release() override;

  // Waits for waitFilePath's file when the setting is not empty (printing
  // "KROZUBAsyncMTMonitorTS::Start: waiting in download thread for wait file to be
  // created.\n" before each 1 ms pause; no lock held), then the observer's Start.
  HRESULT Start(std::uint64_t totalSize, int streamCount) override;
  using KROIZUBClientMonitorTS::PushError;
  using KROIZUBClientMonitorTS::StartFile;
  // The observer's StartFile.
  HRESULT StartFile(KROSysTSUnicodeString fileName, std::uint64_t size) override;
  // The observer's EndFile.
  HRESULT EndFile() override;
  // The observer's UpdateStatus; no event.
  HRESULT UpdateStatus(std::uint32_t status) override;
  // See above.
  HRESULT End() override;
  // Marks the download failed, then the observer's PushError.
  HRESULT PushError(KROSysTSUnicodeString fileName, KROSysTSUnicodeString error) override;
  // Stores the code and returns it.
  HRESULT SetReturnCode(std::int32_t code) override;

  // Copies every entry of the archive at iArchivePath into the destination iSource gives
  // for the entry's name, then deletes the archive. The first failing step stops the
  // extraction and its code is returned (a positive code from the sink included); the
  // archive then stays on disk. Failures and each extracted entry are events (0, 514).
  // Runs on the caller's thread with a copy buffer of its own.
  HRESULT ILB2Unzip(KROTSOutputStreamSource& iSource, KROUnicodeString& iArchivePath);

 protected:
  // Forgets the observer; destroys the sink.
  ~KROZUBAsyncMTMonitorTS() override;

 private:
  // The address that ends the event texts.
  std::uint64_t _Address() const;
  // Extracts every archive of the sink and ends the observer: the work of the final End.
  HRESULT _FinishDownload();

  // Guards _RefCount and _EndCount of every monitor.
  static KROMutex _lock;
  // Cleared by the first archive completion that the failure simulation reports.
  static std::atomic<bool> _UnzipFailureToSimulate;

  std::atomic<std::int32_t> _ReturnCode{E_FAIL};
  std::uint32_t _RefCount = 1;
  KROVVSObserver* _pVVSObserver = nullptr;
  KROTSOutputStreamSource* _pTSOutStreamSrc = nullptr;
  const std::uint32_t _ExpectedEndCount;
  std::int32_t _EndCount = 0;
};
