/*
 * Drives one checkout from request to result on the calling thread. The worker's downloads return
 * nothing: each failure goes into the shared outcome, and Finish turns that into the code
 * returned, so one failed stream does not stop the next.
 */
#include "KROZUBCheckoutSession.h"

#include <utility>
#include <vector>

#include "KROZUBCheckoutOutcome.h"
#include "KROZUBCheckoutRequest.h"
#include "KROZUBCheckoutWorker.h"
#include "KROZUBMonitorEnd.h"
#include "KROZUBMonitoredSink.h"
#include "KROZUBPrivateTempDir.h"

KROZUBCheckoutSession::KROZUBCheckoutSession(KROZUBStoreAccess access,
                                             const KROUnicodeString& connection,
                                             KROOutputStreamSource& sink,
                                             KROIZUBClientMonitor* monitor, int handler,
                                             const KROHashDico* options)
    : _access(std::move(access)),
      _connection(connection),
      _sink(sink),
      _monitor(monitor),
      _handler(handler),
      _options(options) {}

HRESULT KROZUBCheckoutSession::Run() {
  KROZUBCheckoutOutcome outcome(_connection);
  KROZUBMonitoredSink target(_sink, _monitor);
  KROZUBCheckoutRequest request;
  std::string error;
  const HRESULT prepared = request.Prepare(_access, _handler, _options, error);
  const KROZUBCheckoutPlan& plan = request.Plan();
  // Start comes before the test of prepared, so the monitor also hears of a checkout that was
  // refused.
  if (_monitor) _monitor->Start(plan.TotalSize(), static_cast<int>(plan.Streams().size()));
  KROZUBMonitorEnd end(_monitor);
  // This return must stay ahead of request.Connection(), which has no connection to give when
  // opening the store failed.
  if (FAILED(prepared)) {
    outcome.Fail(prepared, error);
    target.PushError("", prepared, error);
    return outcome.Finish();
  }

  KROZUBCheckoutWorker worker(request.Connection(), request.ChecksumControl(), target, outcome);
  if (!request.Compressed()) {
    for (const KROZUBCheckoutPlan::Stream& stream : plan.Streams())
      worker.DownloadStream(stream.name);
    return outcome.Finish();
  }
  const std::vector<KROZUBCheckoutPlan::Archive> archives = plan.Archives();
  // Nothing to pack means no temporary folder is created.
  if (archives.empty()) return outcome.Finish();
  KROZUBPrivateTempDir folder;
  if (const HRESULT hr = folder.Create(error); FAILED(hr)) {
    outcome.Fail(hr, error);
    target.PushError("", hr, error);
    return outcome.Finish();
  }
  int number = 0;
  for (const KROZUBCheckoutPlan::Archive& archive : archives) {
    // first and last form a half-open range: first 0 and last 3 copy streams 0, 1 and 2.
    const std::vector<KROZUBCheckoutPlan::Stream> streams(
        plan.Streams().begin() + static_cast<std::ptrdiff_t>(archive.first),
        plan.Streams().begin() + static_cast<std::ptrdiff_t>(archive.last));
    // The number rises before use, giving archive-1.zip, archive-2.zip and so on, a separate path
    // for each archive.
    worker.DownloadArchive(streams,
                           folder.Path() + "/archive-" + std::to_string(++number) + ".zip");
  }
  return outcome.Finish();
}
