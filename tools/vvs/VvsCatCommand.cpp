/*
 * Sends the stream of one vault URL to standard output without keeping a copy. Run parses the
 * options, opens the host and has VvsDownload check the URL, so a bad one is reported before any
 * byte goes out. Stream then looks up the store and its ticket, flushes stdio and lets the
 * checkout write to the descriptor through a sink. Success needs a good request result, no failed
 * write and a byte count equal to the item's size. Stream only fills in the error text; Run prints
 * it and picks the exit code.
 */
#include "VvsCatCommand.h"

#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KROOmxList.h"
#include "KROPLMxTicketServices.h"
#include "KROPLMxVVSUtility.h"
#include "VvsDescriptorSink.h"
#include "VvsDownload.h"
#include "VvsExitCode.h"
#include "VvsInterruption.h"
#include "VvsOptions.h"
#include "VvsOutput.h"
#include "VvsPlainCheckout.h"
#include "VvsVerifyMonitor.h"

void VvsCatCommand::Help() {
  std::fputs(
      "usage: vvs cat [--no-checksum] [-q | -v] URL\n"
      "\n"
      "Writes the stream of the vault URL to standard output, exactly its bytes, as they\n"
      "arrive from its store: nothing is kept in a temporary file. The bytes are checked\n"
      "against the MD5 and the size the store recorded on the way; a stream that turns\n"
      "out damaged or short is named on standard error with exit status 1, and the bytes\n"
      "before the failure were already written. Large files are not written: get them\n"
      "with 'vvs get --large'. When the reader of standard output goes away (as 'head'\n"
      "does), cat ends with status 141, as SIGPIPE would end it.\n"
      "\n"
      "  --no-checksum  do not compare the bytes with their MD5 (sizes are still\n"
      "                 checked)\n" VVS_COMMON_HELP("the whole stream was not written"),
      VvsOutput::Results());
}

namespace {

// Why the checkout of the stream failed: what the client reported for it, else what it
// recorded for the request, else the result's words.
std::string CheckoutFailure(HRESULT hr, const VvsVerifyMonitor& monitor, const std::string& name,
                            const std::string& requestText) {
  if (std::string error = monitor.ErrorOf(name); !error.empty()) return error;
  // The empty name is asked second, so an error filed for this very stream wins over one that
  // names no stream.
  if (std::string error = monitor.ErrorOf(""); !error.empty()) return error;
  return requestText.empty() ? VvsOutput::Result(hr) : requestText;
}

// Downloads the stream of item from its store into standard output; false with error.
bool Stream(const VvsDownloadItem& item, bool checksum, std::string& error) {
  KROOmxArray<KROVVSUrl> urls;
  urls.Append(item.url);
  KROOmxList<KROPLMxVVSURLsPerStoreItem> stores;
  HRESULT hr = KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(urls, urls, stores, false);
  // One URL goes in, so one store must come out. The count is tested along with the result because
  // stores[1] below is the first entry of a one-based list and needs that entry to exist.
  if (FAILED(hr) || stores.Size() != 1) {
    error = "its store " + item.store + " cannot be asked for it (see the store settings)";
    return false;
  }
  KROUnicodeString name;
  // This name labels the sink and is also the key CheckoutFailure uses to find the stream's error
  // in the monitor, so both must get the same text.
  if (FAILED(hr = GetMarshalledZUBUrl(item.url, name))) {
    error = "holds no stream name: " + VvsOutput::Result(hr);
    return false;
  }
  KROUnicodeString store, ticket, actionUrl;
  KROOmxArray<KROVVSUrl> held, same;
  stores[1].getValues(store, ticket, actionUrl, held, same);

  // Results may hold bytes written before: they go first.
  if (std::fflush(VvsOutput::Results()) != 0) {
    error = "standard output cannot be written";
    return false;
  }
  VvsDescriptorSink sink(::fileno(VvsOutput::Results()), name.str());
  VvsVerifyMonitor monitor;
  std::string requestText;
  hr = VvsPlainCheckout::Run(ticket, actionUrl, sink, checksum, monitor, requestText);
  const VvsDescriptorWrites& writes = sink.Writes();
  // A reader that went away (`vvs cat URL | head`) ends the program as SIGPIPE would
  // have, had it not been blocked.
  if (writes.failure == kVvsReaderGone) VvsInterruption::End(SIGPIPE);
  // Starts with a semicolon because it is appended to another message: after 4096 bytes it reads
  // "; its first 4096 bytes were already written", and with none written it adds nothing.
  const std::string written =
      writes.written == 0
          ? std::string()
          : "; its first " + std::to_string(writes.written) + " bytes were already written";
  if (FAILED(hr)) {
    error = CheckoutFailure(hr, monitor, name.str(), requestText) + written;
    return false;
  }
  // Reached when the request itself succeeded but a write to the descriptor did not.
  if (FAILED(writes.failure)) {
    error = "standard output " + writes.error + written;
    return false;
  }
  // The count alone cannot prove an empty stream arrived: with size 0 and nothing written, 0
  // equals 0 even if the sink was never asked for it. Asked() settles that case.
  if (!sink.Asked() || writes.written != item.size) {
    error = "wrote " + std::to_string(writes.written) + " of its " + std::to_string(item.size) +
            " bytes";
    return false;
  }
  return true;
}

}  // namespace

int VvsCatCommand::Run(int argc, char** argv) {
  VvsOptions options;
  int exitCode = 0;
  if (!options.ParseCommand(argc, argv, "cat", {{"no-checksum", false}}, &Help, exitCode))
    return exitCode;
  if (options.Arguments().size() != 1) {
    VvsOutput::Usage("cat", "cat takes exactly one URL");
    return kVvsExitUsage;
  }
  const std::string& text = options.Arguments()[0];
  VvsHost host;
  if (!host.OpenOrReport()) return host.FailureExitCode();
  // The same checks as a download, so an unknown URL is named before anything is read.
  std::vector<VvsDownloadItem> items;
  VvsProblems problems;
  std::string usage;
  if (!VvsDownload::Check({text}, false, items, problems, usage)) {
    for (const auto& [subject, message] : problems) VvsOutput::Error(subject, message);
    return kVvsExitFailed;
  }
  std::string error;
  if (!Stream(items[0], !options.Has("no-checksum"), error)) {
    VvsOutput::Error(text, error);
    return kVvsExitFailed;
  }
  return kVvsExitDone;
}
