/*
 * Runs a put from the command line to the exit code. The sources are collected, or standard input
 * is spooled, then matched against the vault index; what is left becomes upload items, which are
 * noted as pending, sent in one bulk send, recorded and printed. Up to the send, a failure ends
 * the run with nothing sent. From the send on, failures are kept in the items, in sent and in
 * recorded, and are reported only after the results, so that the URLs of stored files are always
 * printed.
 */
#include "VvsPutCommand.h"

#include <unistd.h>

#include <cstdio>

#include "VvsExitCode.h"
#include "VvsIndex.h"
#include "VvsIndexLocation.h"
#include "VvsIndexOwnerLock.h"
#include "VvsOptions.h"
#include "VvsOutput.h"
#include "VvsPutInput.h"
#include "VvsPutSources.h"
#include "VvsQuotedName.h"
#include "VvsSpooledInput.h"
#include "VvsUnchangedFiles.h"
#include "VvsUpload.h"
#include "VvsWallClock.h"

namespace {

// One result line for a file that is in the vault, whether sent now or found unchanged. JSON
// carries the names as they are; the tab-separated form quotes the file and the vault path, so
// that a tab or newline in a name cannot break the columns.
void PrintStored(bool json, const std::string& file, const std::string& vaultPath,
                 const std::string& url, const std::string& store, std::uint64_t size,
                 const std::string& md5, bool skipped) {
  if (json) {
    VvsOutput::JsonLine({{"file", file},
                         {"path", vaultPath},
                         {"url", url},
                         {"store", store},
                         {"size", size},
                         {"md5", md5},
                         {"skipped", skipped}});
    return;
  }
  std::fprintf(VvsOutput::Results(), "%s%s\t%s\t%llu\t%s\t%s\n", skipped ? "skipped\t" : "",
               url.c_str(), store.c_str(), static_cast<unsigned long long>(size),
               VvsQuotedName::Quote(file).c_str(), VvsQuotedName::Quote(vaultPath).c_str());
}

// A file that was not stored: on standard error, and with --json also as a line of the
// results, so a reader of the results sees every file.
void PrintFailed(bool json, const std::string& file, const std::string& vaultPath,
                 const std::string& error, const std::string& todo) {
  VvsOutput::Error(file, error, todo);
  if (json) VvsOutput::JsonLine({{"file", file}, {"path", vaultPath}, {"error", error}});
}

}  // namespace

void VvsPutCommand::Help() {
  std::fputs(
      "usage: vvs put [-r] [--always] [--large] [--transaction] [--json] [--receipts]\n"
      "               [-q | -v] [--from FILE] PATH...\n"
      "       vvs put [--transaction] [--json] [--receipts] [-q | -v] - --name VAULT-PATH\n"
      "\n"
      "Uploads the files to the vault in one bulk send, records them in the vault index\n"
      "and prints, for each file stored, its new vault URL, the store that keeps it, its\n"
      "size, the file and its vault path, tab-separated (a name with a control\n"
      "character, a double quote or a backslash quoted C-style in double quotes). A\n"
      "file the index holds unchanged (same vault path, size, modification time and MD5)\n"
      "is not sent again: its line starts with \"skipped\" and shows what the index holds.\n"
      "A file that was not stored is named on standard error with the reason; the others\n"
      "are stored all the same. Symbolic links are not followed: they are named on\n"
      "standard error and skipped, as are pipes, sockets and devices. A put that dies\n"
      "before it records what it stored leaves notes in the index that 'vvs verify'\n"
      "finds and records (see its help).\n"
      "\n"
      "A vault path is the path given when it is relative and does not climb\n"
      "(\"docs/a.txt\"), else its last name ('vvs put /tmp/a.txt' gives \"a.txt\"); with\n"
      "-r, a folder's files keep their place below it: 'vvs put -r doc' stores doc/a/b\n"
      "as \"doc/a/b\". Putting a vault path again records the new stream in its place.\n"
      "\n"
      "  -r             store folders with everything they hold\n"
      "  --always       store every file anew, also one the index holds unchanged\n"
      "  --large        send the files as large files, through the large-file staging\n"
      "                 roots; each file must lie under the large-file working root\n"
      "  --transaction  send inside one vault transaction: the uploads are held back\n"
      "                 and made when the transaction ends\n"
      "  --json         print one JSON object per file instead:\n"
      "                 {\"file\", \"path\", \"url\", \"store\", \"size\", \"md5\", \"skipped\"};\n"
      "                 a file not stored gets {\"file\", \"path\", \"error\"}\n"
      "  --receipts     then print each store's receipt: receipt, store, its text\n"
      "  --from FILE    also put the paths listed in FILE (\"-\": standard input), one a\n"
      "                 line; a line starting with a double quote is a quoted name\n"
      "  --name VAULT-PATH\n"
      "                 with the PATH \"-\": store standard input under VAULT-PATH\n"
      "\n"
      "'vvs put - --name VAULT-PATH' stores standard input, read to its end, as the\n"
      "document VAULT-PATH (its file shows as \"-\"), with mode 0666 less the umask and\n"
      "the current time, always anew. The bytes are kept meanwhile in a private file in\n"
      "$TMPDIR (else /tmp), removed when the put ends, however it ends. '-' goes alone:\n"
      "not twice, nor with files, -r, --large or --from.\n"
      "\n"
      "The vault index is the file vault-index.sqlite in the settings folder\n"
      "($KRO_SETTINGS_DIR, else $XDG_CONFIG_HOME/kro, else ~/.config/kro).\n" VVS_COMMON_HELP(
          "a file was not stored"),
      VvsOutput::Results());
}

// Returns 2 for a command line that cannot be carried out and 1 for a failure. ParseCommand sets
// exitCode itself when it ends the run.
int VvsPutCommand::Run(int argc, char** argv) {
  VvsOptions options;
  int exitCode = 0;
  if (!options.ParseCommand(argc, argv, "put",
                            {{"recursive", false, 'r'},
                             {"always", false},
                             {"large", false},
                             {"transaction", false},
                             {"json", false},
                             {"receipts", false},
                             {"from", true},
                             {"name", true}},
                            &Help, exitCode))
    return exitCode;
  VvsPutSources sources;
  std::string usage, inputPath;
  VvsProblems problems;
  // Kept until the put has ended, then removed (also when it fails).
  VvsSpooledInput input;
  // inputPath is a normalised vault path only when the answer is kStandardInput; usage is set only
  // when it is kWrong.
  const VvsPutInput::Source source = VvsPutInput::Of(options, inputPath, usage);
  if (source == VvsPutInput::Source::kWrong) {
    VvsOutput::Usage("put", usage);
    return 2;
  }
  if (source == VvsPutInput::Source::kStandardInput) {
    // The last part of the vault path: "docs/a.txt" gives "a.txt". Without a slash rfind returns
    // npos, and npos + 1 wraps to 0, which keeps the whole name.
    std::string error;
    // Named as the document, so that its URL is.
    const std::string name = inputPath.substr(inputPath.rfind('/') + 1);
    // Standard input is read to its end before the index is opened or the host started, so a read
    // that fails leaves both untouched.
    if (!input.Spool(STDIN_FILENO, name, error)) {
      VvsOutput::Error("standard input", error, "nothing was sent");
      return 1;
    }
    sources.AddStandardInput(inputPath, input.Path().string(), input.Size());
  } else if (options.Arguments().empty()) {
    VvsOutput::Usage("put", "put needs at least one PATH (or --from FILE, or '-')");
    return 2;
  } else if (!sources.Collect(options.Arguments(), options.Has("recursive"), usage, problems)) {
    // Collect fails in two ways: a usage error returns 2, while paths that could not be read are
    // listed one by one and return 1. Usage wins when both are set.
    if (!usage.empty()) {
      VvsOutput::Usage("put", usage);
      return 2;
    }
    for (const auto& [subject, message] : problems)
      VvsOutput::Error(subject, message, "nothing was sent");
    return 1;
  }
  // Skipped entries are only noted; they do not change the exit code.
  for (const auto& [subject, message] : sources.Skipped()) VvsOutput::Note(subject, message);
  VvsOutput::Step("found " + std::to_string(sources.Files().size()) + " files and " +
                  std::to_string(sources.Folders().size()) + " folders");

  // The index is opened before anything is sent: one that cannot be written to stops
  // the put while nothing is stored that it would not know.
  std::filesystem::path indexFile;
  std::string problem;
  VvsIndex index;
  std::vector<VvsIndexDocument> held;
  // Each step runs only if the one before succeeded, so hr and problem still describe the first
  // failure when they are checked below.
  HRESULT hr = VvsIndexLocation::File(indexFile, problem);
  if (SUCCEEDED(hr)) VvsOutput::Step("opening the vault index " + indexFile.string());
  if (SUCCEEDED(hr)) hr = index.Open(indexFile, VvsIndex::Mode::kCreate, problem);
  // With --always held stays empty, so no file has a recorded document to be matched with.
  if (SUCCEEDED(hr) && !options.Has("always")) hr = index.Find(sources.Roots(), held, problem);
  if (FAILED(hr)) {
    VvsOutput::Error("vault index", problem.empty() ? VvsOutput::Result(hr) : problem,
                     "nothing was sent");
    return 1;
  }
  // Parallel to sources.Files(): entry i is the document the index holds for file i, or null when
  // that file has to be sent. The loops below rely on the shared index.
  const std::vector<const VvsIndexDocument*> unchanged =
      VvsUnchangedFiles::Find(sources.Files(), held);

  VvsHost host;
  if (!host.OpenOrReport()) return host.FailureExitCode();
  std::vector<VvsUploadItem> items;
  // Maps a file's index to its item's index. With files A, B and C and B unchanged, the items are
  // A and C and itemOf is 0, SIZE_MAX, 1.
  std::vector<std::size_t> itemOf(sources.Files().size(), SIZE_MAX);
  std::string error;
  bool ready = true;
  for (std::size_t i = 0; i < sources.Files().size(); ++i) {
    if (unchanged[i] != nullptr) continue;
    const VvsPutFile& file = sources.Files()[i];
    VvsUploadItem item;
    if (!VvsUpload::Prepare(file, options.Has("large"), item, error)) {
      PrintFailed(options.Has("json"), file.given, file.vaultPath, error, "nothing was sent");
      // The loop goes on after a failure, so that one run names every file that cannot be
      // prepared; the check after it then stops the put before anything is pending or sent.
      ready = false;
      continue;
    }
    itemOf[i] = items.size();
    items.push_back(std::move(item));
  }
  if (!ready) return 1;
  // Past the check above, a file without an item is an unchanged one, so the difference is their
  // count.
  VvsOutput::Step(std::to_string(sources.Files().size() - items.size()) +
                  " files unchanged since the index recorded them");

  // Each stream is pending in the index before it is sent, under a lock this put holds to
  // its end: a put that dies before it records what was stored leaves rows that
  // `vvs verify --orphans` finds.
  VvsIndexOwnerLock owner;
  // When every file is unchanged there is no lock, no pending row and no send.
  if (!items.empty()) {
    const std::int64_t startedAt = VvsWallClock::NowNs();
    // The lock comes before the rows that carry its name, so that no pending row is written for an
    // owner that does not exist yet.
    hr = owner.Create(indexFile, problem);
    if (SUCCEEDED(hr))
      hr = index.RecordPending(VvsUpload::PendingRows(items, owner.Name(), startedAt), problem);
    if (FAILED(hr)) {
      VvsOutput::Error("vault index", problem.empty() ? VvsOutput::Result(hr) : problem,
                       "nothing was sent");
      std::string ignored;  // the failure said is the one that matters
      // The put ends here, so the lock it has just taken is given up again; the result is ignored
      // in favour of the first error.
      owner.Remove(ignored);
      return 1;
    }
  }

  VvsUpload upload;
  HRESULT sent = S_OK;
  if (!items.empty()) {
    VvsOutput::Step("sending " + std::to_string(items.size()) + " files in one bulk send");
    // The bar lives only in this block: its destructor clears the line before the steps, errors
    // and results below are printed.
    VvsProgress progress("upload",
                         ::isatty(STDERR_FILENO) == 1 &&
                             VvsOutput::CurrentVerbosity() != VvsOutput::Verbosity::kQuiet);
    // A failed send does not end the run here. Some items may be stored all the same, and these
    // must still be recorded and printed.
    sent = upload.Run(host, items, options.Has("transaction"), progress);
  }

  // Standard input's bytes are stored as they were read, or not at all.
  for (VvsUploadItem& item : items) {
    // Only standard input is compared with the MD5 taken while it was spooled; other items pass
    // through unchanged.
    if (!item.stored || source != VvsPutInput::Source::kStandardInput ||
        item.stream.md5 == input.Md5())
      continue;
    // Clearing stored keeps the item out of the index records below and makes the result loop
    // report it as failed, with exit code 1.
    item.stored = false;
    item.error = "its store recorded the MD5 " + item.stream.md5 + ", not " + input.Md5() +
                 " as read: not recorded in the vault index";
  }

  // Recorded only now, once the stores' receipts confirm the streams.
  const std::int64_t now = VvsWallClock::NowNs();
  std::vector<VvsIndexDocument> stored;
  for (const VvsUploadItem& item : items) {
    if (!item.stored) continue;
    // The size and MD5 are those of the stored stream, while mode and modification time come from
    // the item as it was prepared.
    stored.push_back({item.vaultPath, item.target.ToUnicodeString().str(), item.stream.store,
                      item.stream.size, item.stream.md5, item.mode, item.mtimeNs, now});
  }
  std::vector<VvsIndexFolder> folders;
  // Folders are recorded even when some of their files failed, since they have no stream that
  // could be missing.
  for (const VvsPutFile& folder : sources.Folders())
    folders.push_back({folder.vaultPath, folder.mode, folder.mtimeNs, now});
  if (!stored.empty() || !folders.empty())
    VvsOutput::Step("recording " + std::to_string(stored.size()) + " documents and " +
                    std::to_string(folders.size()) + " folders in the vault index");
  // Also when nothing was stored: the pending rows go with the documents, in one step.
  const HRESULT recorded = stored.empty() && folders.empty() && items.empty()
                               ? S_OK
                               : index.Record(stored, folders, problem, owner.Name());
  // The lock goes only after Record has succeeded and the pending rows are gone; after a failure
  // those rows still name this owner. A lock that cannot be removed is worth a note, not a
  // failure, as the documents are already recorded.
  if (SUCCEEDED(recorded)) {
    std::string left;
    if (FAILED(owner.Remove(left))) VvsOutput::Note("vault index", left);
  }

  const bool json = options.Has("json");
  bool allStored = true;
  // Results follow the order of sources.Files(), with unchanged and sent files mixed, not the
  // order of the items.
  for (std::size_t i = 0; i < sources.Files().size(); ++i) {
    const VvsPutFile& file = sources.Files()[i];
    if (const VvsIndexDocument* d = unchanged[i]) {
      PrintStored(json, file.given, file.vaultPath, d->url, d->store, d->size, d->md5, true);
      continue;
    }
    // itemOf[i] is a real index here: SIZE_MAX is left only for unchanged files, handled above,
    // and for files that failed to prepare, which ended the run earlier.
    const VvsUploadItem& item = items[itemOf[i]];
    if (!item.stored) {
      // The error log is pointed to only when the item's error is a bare code that explains little
      // by itself.
      PrintFailed(json, item.given, item.vaultPath, item.error,
                  item.errorIsCodeOnly ? "see the error log (KRO_ERROR_LOG)" : "");
      allStored = false;
      continue;
    }
    PrintStored(json, item.given, item.vaultPath, item.target.ToUnicodeString().str(),
                item.stream.store, item.stream.size, item.stream.md5, false);
  }
  // Receipts are tab-separated lines, so they are left out when the results are JSON.
  if (!json && options.Has("receipts")) {
    for (const auto& [store, receipt] : upload.Receipts())
      std::fprintf(VvsOutput::Results(), "receipt\t%s\t%s\n", store.c_str(), receipt.c_str());
  }
  // Checked before allStored, because a put the index does not know about returns 1 even when
  // every file is stored.
  if (FAILED(recorded)) {
    // The streams are stored and their URLs printed above: they are not lost.
    VvsOutput::Error("vault index", problem.empty() ? VvsOutput::Result(recorded) : problem,
                     "the files were stored but not recorded; keep the URLs printed, or record "
                     "them later with 'vvs verify --orphans --adopt'");
    return 1;
  }
  // When some file was not stored, the loop above has already named it with its reason, so the
  // failed send needs no message of its own.
  if (allStored && FAILED(sent)) {
    // Every file is in a receipt, yet the send failed: never reported as a success.
    VvsOutput::Error(
        "put", "the send failed (" + VvsOutput::Result(sent) + ") although every file is stored",
        "see the error log (KRO_ERROR_LOG)");
    return 1;
  }
  return allStored ? 0 : 1;
}
