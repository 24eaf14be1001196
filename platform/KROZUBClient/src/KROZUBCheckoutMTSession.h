// KROZUBCheckoutMTSession: one run of KROZUBClient::CheckoutMT.
//
// The request is settled on the caller's thread (KROZUBCheckoutRequest); then download
// threads take the work, one stream (handler Plain) or one archive (handler Compressed,
// as KROZUBCheckoutPlan cuts them) at a time, from a shared atomic index, each with its
// own KROZUBCheckoutWorker over the request's one connection (thread-safe, and its
// failure texts are each thread's own), writing into the thread-safe sink and reporting
// to the thread-safe monitor
// (KROZUBMonitoredTSSink). The first thread to run calls the monitor's Start (the others
// wait for it to return before they report anything).
//
// Threads and End calls: min(threadCount, 64, number of work items) threads run, at
// least one. The monitor gets exactly threadCount End calls, because its creator counts
// on them: each thread calls End once when it has no more work; when fewer threads ran
// than threadCount, the last thread to finish first makes the missing calls. So the End
// that completes the count always comes after every byte was written. When no thread can
// be started, the caller's thread does the work as the only download thread. A request
// that fails before any download (handler, store, ticket) still calls Start, PushError,
// SetReturnCode and threadCount times End, on the caller's thread. A failing End (the
// one that completes the count may do the sink's last work) fails the checkout with its
// code unless an earlier failure came first. The latest failure's text, whichever thread
// met it, is recorded for the connection string on the caller's thread before Run
// returns (KROZUBCheckoutOutcome::Finish).
//
// Not thread-safe itself; one run per object.
#pragma once

#include <atomic>
#include <cstddef>
#include <latch>
#include <mutex>
#include <string>

#include "KROHashDico.h"
#include "KROIZUBClientMonitorTS.h"
#include "KROTSOutputStreamSource.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBCheckoutOutcome.h"
#include "KROZUBCheckoutRequest.h"
#include "KROZUBMonitoredTSSink.h"
#include "KROZUBStoreConnection.h"

class KROZUBCheckoutMTSession {
 public:
  static constexpr int kMaxThreads = 64;

  // The arguments other than access must outlive the session; options may be null.
  KROZUBCheckoutMTSession(KROZUBStoreAccess access, const KROUnicodeString& connection,
                          KROTSOutputStreamSource& sink, KROIZUBClientMonitorTS& monitor,
                          int handler, const KROHashDico* options, int threadCount);

  // Returns when every thread has ended: S_OK when every stream the sink wanted was
  // written and every monitor End succeeded, else the first failure's code; E_INVALIDARG, with no
  // monitor call at all, for a threadCount below 1. May throw std::bad_alloc before any thread
  // starts.
  HRESULT Run();

 private:
  void Work();
  // One monitor End; a failure is recorded in the outcome.
  void End();
  void FailRequest(HRESULT hr, const std::string& error);

  const KROZUBStoreAccess _access;  // handed to the connection the request opens
  KROIZUBClientMonitorTS& _monitor;
  int _handler;
  const KROHashDico* _options;
  int _threadCount;
  KROZUBCheckoutOutcome _outcome;
  KROZUBMonitoredTSSink _target;
  KROZUBCheckoutRequest _request;
  std::string _archiveFolder;
  std::size_t _workItems = 0;
  std::atomic<std::size_t> _next{0};
  std::atomic<int> _running{0};
  int _missingEnds = 0;
  std::once_flag _started;
};
