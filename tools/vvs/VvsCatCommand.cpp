#include "VvsCatCommand.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "KROVVSUrlAndStreamManager.h"
#include "VvsDownload.h"
#include "VvsExitCode.h"
#include "VvsInterruption.h"
#include "VvsOptions.h"
#include "VvsOutput.h"

void VvsCatCommand::Help() {
  std::fputs(
      "usage: vvs cat [-q | -v] URL\n"
      "\n"
      "Writes the stream of the vault URL to standard output, exactly its bytes.\n"
      "\n" VVS_COMMON_HELP("the whole stream was not written") "141 is also the status when\n"
      "the reader of standard output went away.\n",
      VvsOutput::Results());
}

namespace {

// A reader that went away (`vvs cat URL | head`) ends the program as SIGPIPE would
// have, had it not been blocked; any other write failure is an error.
HRESULT WriteFailure(std::string& error) {
  if (errno == EPIPE) VvsInterruption::End(SIGPIPE);
  error = std::string("standard output cannot be written (") + std::strerror(errno) + ")";
  return E_FAIL;
}

// Reads the open lock bytes to its end into the results.
HRESULT Stream(KROILockBytes2& stream, std::string& error) {
  std::vector<unsigned char> buffer(1 << 20);
  std::uint64_t offset = 0;
  for (;;) {
    ULONG read = 0;
    const HRESULT hr =
        stream.ReadAt(offset, buffer.data(), static_cast<ULONG>(buffer.size()), &read);
    if (FAILED(hr)) {
      error = "reading failed at byte " + std::to_string(offset) + ": " + VvsOutput::Result(hr);
      return hr;
    }
    if (read == 0) break;
    if (!VvsOutput::WriteResults(buffer.data(), read)) return WriteFailure(error);
    offset += read;
  }
  if (std::fflush(VvsOutput::Results()) != 0) return WriteFailure(error);
  return S_OK;
}

}  // namespace

int VvsCatCommand::Run(int argc, char** argv) {
  VvsOptions options;
  int exitCode = 0;
  if (!options.ParseCommand(argc, argv, "cat", {}, &Help, exitCode)) return exitCode;
  if (options.Arguments().size() != 1) {
    VvsOutput::Usage("cat", "cat takes exactly one URL");
    return 2;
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
    return 1;
  }

  KROVVSURLConnection connection;
  HRESULT hr = KROVVSUrlAndStreamManager::OpenConnection(items[0].url, connection, nullptr);
  KROILockBytes2* stream = nullptr;
  if (SUCCEEDED(hr)) hr = connection.GetILockBytes2(stream);
  if (SUCCEEDED(hr)) hr = stream->Open(KRO_STGM_READ, 0, 0, nullptr);
  if (FAILED(hr)) {
    if (stream) stream->Release();
    VvsOutput::Error(text, "cannot be opened: " + VvsOutput::Result(hr),
                     "see the error log (KRO_ERROR_LOG)");
    return 1;
  }
  std::string error;
  hr = Stream(*stream, error);
  stream->Close(0);
  stream->Release();
  if (FAILED(hr)) {
    VvsOutput::Error(text, error);
    return 1;
  }
  return 0;
}
