#include "VvsPutCommand.h"

#include <unistd.h>

#include <cstdio>

#include "VvsOptions.h"
#include "VvsOutput.h"
#include "VvsUpload.h"

void VvsPutCommand::Help() {
  std::fputs(
      "usage: vvs put [--large] [--transaction] [--json] FILE...\n"
      "\n"
      "Uploads the files to the vault in one bulk send and prints, for each file stored,\n"
      "its new vault URL, the store that keeps it, its size and the file, tab-separated;\n"
      "then each store's receipt. A file that was not stored is named on standard error\n"
      "with the reason; the others are stored all the same.\n"
      "\n"
      "  --large        send the files as large files, through the large-file staging\n"
      "                 roots; each file must lie under the large-file working root\n"
      "  --transaction  send inside one vault transaction: the uploads are held back\n"
      "                 and made when the transaction ends\n"
      "  --json         print one JSON object per file instead:\n"
      "                 {\"file\", \"url\", \"store\", \"size\", \"md5\"}\n"
      "\n"
      "Exit status: 0 when every file was stored, 1 when one was not, 2 on a usage error.\n",
      VvsOutput::Results());
}

int VvsPutCommand::Run(int argc, char** argv) {
  VvsOptions options;
  int exitCode = 0;
  if (!options.ParseCommand(argc, argv, "put",
                            {{"large", false}, {"transaction", false}, {"json", false}}, &Help,
                            exitCode))
    return exitCode;
  if (options.Arguments().empty()) {
    VvsOutput::Usage("put", "put needs at least one FILE");
    return 2;
  }
  VvsHost host;
  if (!host.OpenOrReport()) return 1;
  std::vector<VvsUploadItem> items;
  std::string error;
  bool ready = true;
  for (const std::string& file : options.Arguments()) {
    VvsUploadItem item;
    if (!VvsUpload::Prepare(file, options.Has("large"), item, error)) {
      VvsOutput::Error(file, error, "nothing was sent");
      ready = false;
      continue;
    }
    items.push_back(std::move(item));
  }
  if (!ready) return 1;

  VvsProgress progress("upload", ::isatty(STDERR_FILENO) == 1);
  VvsUpload upload;
  const HRESULT sent = upload.Run(host, items, options.Has("transaction"), progress);

  const bool json = options.Has("json");
  bool allStored = true;
  for (const VvsUploadItem& item : items) {
    if (!item.stored) {
      VvsOutput::Error(item.given, item.error,
                       item.errorIsCodeOnly ? "see the error log (KRO_ERROR_LOG)" : "");
      allStored = false;
      continue;
    }
    const std::string url = item.target.ToUnicodeString().str();
    if (json) {
      VvsOutput::JsonLine({{"file", item.given},
                           {"url", url},
                           {"store", item.stream.store},
                           {"size", item.stream.size},
                           {"md5", item.stream.md5}});
    } else {
      std::fprintf(VvsOutput::Results(), "%s\t%s\t%llu\t%s\n", url.c_str(),
                   item.stream.store.c_str(), static_cast<unsigned long long>(item.stream.size),
                   item.given.c_str());
    }
  }
  if (!json) {
    for (const auto& [store, receipt] : upload.Receipts())
      std::fprintf(VvsOutput::Results(), "receipt\t%s\t%s\n", store.c_str(), receipt.c_str());
  }
  if (allStored && FAILED(sent)) {
    // Every file is in a receipt, yet the send failed: never reported as a success.
    VvsOutput::Error(
        "put", "the send failed (" + VvsOutput::Result(sent) + ") although every file is stored",
        "see the error log (KRO_ERROR_LOG)");
    return 1;
  }
  return allStored ? 0 : 1;
}
