#include "VvsGetCommand.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "VvsDownload.h"
#include "VvsOptions.h"
#include "VvsOutput.h"

void VvsGetCommand::Help() {
  std::fputs(
      "usage: vvs get [--large] [--compress] [--no-checksum] [--threads N] [--force] [--json]\n"
      "               --to DIR URL...\n"
      "\n"
      "Downloads the streams of the vault URLs into DIR (created when missing) in one\n"
      "request and prints, for each, the file, its size, its MD5 and the URL,\n"
      "tab-separated. A file is named after the stream's name in its URL. Files arrive\n"
      "complete or not at all: when any stream of the request fails, none is put in\n"
      "place, and a file is never replaced without --force, also not one that appears\n"
      "during the download.\n"
      "\n"
      "  --to DIR       the folder to download into (required)\n"
      "  --large        the streams are large files, delivered through the large-file\n"
      "                 staging roots; DIR must lie under the large-file working root\n"
      "  --compress     the streams travel as zip archives, extracted on arrival\n"
      "  --no-checksum  do not check each stream's MD5 on the way\n"
      "  --threads N    download on N threads (1 to 64; not with --large)\n"
      "  --force        replace files that exist in DIR\n"
      "  --json         print one JSON object per file instead:\n"
      "                 {\"url\", \"store\", \"size\", \"md5\", \"file\"}\n"
      "\n"
      "Exit status: 0 when every stream arrived, 1 when one did not, 2 on a usage error.\n",
      VvsOutput::Results());
}

int VvsGetCommand::Run(int argc, char** argv) {
  VvsOptions options;
  int exitCode = 0;
  if (!options.ParseCommand(argc, argv, "get",
                            {{"to", true},
                             {"large", false},
                             {"compress", false},
                             {"no-checksum", false},
                             {"threads", true},
                             {"force", false},
                             {"json", false}},
                            &Help, exitCode))
    return exitCode;
  VvsDownloadOptions request;
  request.folder = options.Value("to");
  request.large = options.Has("large");
  request.compress = options.Has("compress");
  request.checksum = !options.Has("no-checksum");
  request.force = options.Has("force");
  if (options.Has("threads")) {
    const std::string text = options.Value("threads");
    char* end = nullptr;
    const long threads = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || threads < 1 || threads > 64) {
      VvsOutput::Usage("get", "--threads takes a number from 1 to 64, not '" + text + "'");
      return 2;
    }
    request.threads = static_cast<int>(threads);
  }
  if (request.folder.empty()) {
    VvsOutput::Usage("get", "get needs --to DIR");
    return 2;
  }
  if (options.Arguments().empty()) {
    VvsOutput::Usage("get", "get needs at least one URL");
    return 2;
  }
  if (request.large && request.threads > 0) {
    VvsOutput::Usage("get", "--threads does not apply to large files");
    return 2;
  }

  VvsHost host;
  if (!host.OpenOrReport()) return 1;
  std::vector<VvsDownloadItem> items;
  VvsProblems problems;
  std::string usage;
  if (!VvsDownload::Prepare(options.Arguments(), request, items, problems, usage)) {
    if (!usage.empty()) {
      VvsOutput::Usage("get", usage);
      return 2;
    }
    for (const auto& [subject, message] : problems) VvsOutput::Error(subject, message);
    std::fputs("vvs: nothing was downloaded\n", stderr);
    return 1;
  }

  VvsProgress progress("download", ::isatty(STDERR_FILENO) == 1);
  const HRESULT downloaded = VvsDownload::Run(host, items, request, progress);

  const bool json = options.Has("json");
  bool allArrived = true;
  for (const VvsDownloadItem& item : items) {
    if (!item.arrived) {
      VvsOutput::Error(item.given, item.error,
                       item.todo.empty() ? "see the error log (KRO_ERROR_LOG)" : item.todo);
      allArrived = false;
      continue;
    }
    if (json) {
      VvsOutput::JsonLine({{"url", item.given},
                           {"store", item.store},
                           {"size", item.size},
                           {"md5", item.md5},
                           {"file", item.path.string()}});
    } else {
      std::fprintf(VvsOutput::Results(), "%s\t%llu\t%s\t%s\n", item.path.c_str(),
                   static_cast<unsigned long long>(item.size), item.md5.c_str(),
                   item.given.c_str());
    }
  }
  return allArrived && SUCCEEDED(downloaded) ? 0 : 1;
}
