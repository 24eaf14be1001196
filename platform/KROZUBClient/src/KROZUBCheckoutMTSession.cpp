/*
 * Downloads the streams of a checkout on several threads. Run prepares the request, sets the
 * number of work items and starts the threads behind a latch; each runs Work, which draws item
 * numbers from _next until they run out. The plan, the work count and the archive folder are
 * settled before the latch opens and only read afterwards, while failures meet in _outcome. Run
 * joins all threads before it takes the result from there.
 */
#include "KROZUBCheckoutMTSession.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "KRODurabilityBatch.h"
#include "KROExceptionResult.h"
#include "KROZUBCheckoutWorker.h"
#include "KROZUBPrivateTempDir.h"

KROZUBCheckoutMTSession::KROZUBCheckoutMTSession(KROZUBStoreAccess access,
                                                 const KROUnicodeString& connection,
                                                 KROTSOutputStreamSource& sink,
                                                 KROIZUBClientMonitorTS& monitor, int handler,
                                                 const KROHashDico* options, int threadCount)
    : _access(std::move(access)),
      _monitor(monitor),
      _handler(handler),
      _options(options),
      _threadCount(threadCount),
      _outcome(connection),
      _target(sink, monitor) {}

HRESULT KROZUBCheckoutMTSession::Run() {
  if (_threadCount < 1) {
    _outcome.Fail(E_INVALIDARG, "a multi-threaded checkout needs at least one thread");
    return _outcome.Finish();
  }
  std::string error;
  if (const HRESULT hr = _request.Prepare(_access, _handler, _options, error); FAILED(hr)) {
    FailRequest(hr, error);
    return _outcome.Finish();
  }
  const KROZUBCheckoutPlan& plan = _request.Plan();
  _workItems = _request.Compressed() ? plan.Archives().size() : plan.Streams().size();
  // Lives until Run returns, after the joins, so the folder object outlasts the threads that write
  // archives into its path.
  KROZUBPrivateTempDir folder;
  if (_request.Compressed() && _workItems > 0) {
    if (const HRESULT hr = folder.Create(error); FAILED(hr)) {
      FailRequest(hr, error);
      return _outcome.Finish();
    }
    _archiveFolder = folder.Path();
  }

  // With threadCount 100 and 10 work items, min(64, 10) gives 10 threads. Without work items one
  // thread still runs, because Work makes the Start and End calls.
  const int wanted = static_cast<int>(std::min<std::size_t>(std::min(_threadCount, kMaxThreads),
                                                            std::max<std::size_t>(_workItems, 1)));
  std::vector<std::thread> threads;
  // With the space reserved, emplace_back never has to move running threads to a larger block.
  threads.reserve(static_cast<std::size_t>(wanted));
  // Holds the threads until _running and _missingEnds are set. A thread that finished earlier
  // would count down from 0 and miss its turn as the last one.
  std::latch go(1);
  for (int k = 0; k < wanted; ++k) {
    try {
      threads.emplace_back([this, &go] {
        go.wait();
        Work();
      });
    } catch (...) {
      break;  // the threads already running share the work
    }
  }
  const int running = threads.empty() ? 1 : static_cast<int>(threads.size());
  _running = running;
  // With threadCount 8 and 3 threads running, 5 End calls are left for the last thread to make.
  _missingEnds = _threadCount - running;
  go.count_down();
  if (threads.empty()) Work();
  for (std::thread& thread : threads) thread.join();
  return _outcome.Finish();
}

void KROZUBCheckoutMTSession::Work() {
  // What this thread writes, the archives its last End extracts included, is made durable
  // with one sync per file system when it is done.
  KRODurabilityBatch durability;
  const KROZUBCheckoutPlan& plan = _request.Plan();
  std::call_once(
      _started, [&] { _monitor.Start(plan.TotalSize(), static_cast<int>(plan.Streams().size())); });
  // An exception leaving a std::thread ends the process, and one leaving Work early would skip the
  // End calls below. Caught here, it fails the checkout while the other threads go on.
  try {
    KROZUBCheckoutWorker worker(_request.Connection(), _request.ChecksumControl(), _target,
                                _outcome);
    // Each thread cuts the same unchanged plan, so an item number means the same archive in all of
    // them.
    const std::vector<KROZUBCheckoutPlan::Archive> archives =
        _request.Compressed() ? plan.Archives() : std::vector<KROZUBCheckoutPlan::Archive>();
    for (;;) {
      // fetch_add hands out each number once, so no two threads share an item or an archive file
      // name; item 0 becomes archive-1.zip.
      const std::size_t item = _next.fetch_add(1);
      if (item >= _workItems) break;
      if (!_request.Compressed()) {
        worker.DownloadStream(plan.Streams()[item].name);
        continue;
      }
      const auto& streams = plan.Streams();
      const std::vector<KROZUBCheckoutPlan::Stream> slice(
          streams.begin() + static_cast<std::ptrdiff_t>(archives[item].first),
          streams.begin() + static_cast<std::ptrdiff_t>(archives[item].last));
      worker.DownloadArchive(slice,
                             _archiveFolder + "/archive-" + std::to_string(item + 1) + ".zip");
    }
  } catch (...) {
    const HRESULT hr = KROResultFromCaughtException();
    const char* text = hr == E_OUTOFMEMORY ? "a checkout thread ran out of memory"
                                           : "a checkout thread failed unexpectedly";
    _outcome.Fail(hr, text);
    _target.PushError("", hr, text);
  }
  // fetch_sub returns the value before the subtraction, so 1 marks the last thread to leave the
  // loop. By then all the other threads have finished downloading too.
  if (_running.fetch_sub(1) == 1) {
    for (int k = 0; k < _missingEnds; ++k) End();
  }
  End();
  if (const HRESULT synced = durability.Commit(); FAILED(synced))
    _outcome.Fail(synced, "the downloaded streams could not be made durable");
}

void KROZUBCheckoutMTSession::End() {
  // The End that completes the count may do the sink's last work (a module's monitor
  // extracts the archives then): its failure is the checkout's.
  if (const HRESULT hr = _monitor.End(); FAILED(hr))
    _outcome.Fail(hr, "the checkout monitor failed to finish the download");
}

// Runs before any thread exists, so it calls Start directly and makes all the End calls itself.
void KROZUBCheckoutMTSession::FailRequest(HRESULT hr, const std::string& error) {
  const KROZUBCheckoutPlan& plan = _request.Plan();
  _monitor.Start(plan.TotalSize(), static_cast<int>(plan.Streams().size()));
  _outcome.Fail(hr, error);
  _target.PushError("", hr, error);
  for (int k = 0; k < _threadCount; ++k) End();
}
