/*
 * Removes documents in two stages: first their streams from the stores, then their entries from
 * the index. Run resolves the vault paths, checks them all before it removes anything, asks for
 * the streams in one call, and sorts the documents into gone and kept by the result of each. Only
 * then does it update the index and print the removed documents, so a printed removal is one the
 * index has taken in. Results are matched to documents by position throughout.
 */
#include "VvsRmCommand.h"

#include <cstdio>
#include <string>
#include <vector>

#include "KROPLMxStreamRemoval.h"
#include "KROThreadError.h"
#include "VvsExitCode.h"
#include "VvsHost.h"
#include "VvsIndexLookup.h"
#include "VvsOptions.h"
#include "VvsOutput.h"
#include "VvsQuotedName.h"
#include "VvsVaultPath.h"

void VvsRmCommand::Help() {
  std::fputs(
      "usage: vvs rm [-r] [--json] [-q | -v] [--from FILE] VAULT-PATH...\n"
      "\n"
      "Removes documents from the vault: each stream from its store, then the document\n"
      "from the vault index. A document whose stream the store cannot remove stays in\n"
      "the index and is reported; one whose stream was already gone is taken out of the\n"
      "index, and standard error says so. Prints one line per document removed: its\n"
      "vault path and vault URL, tab-separated.\n"
      "\n"
      "  -r, --recursive  remove folders with everything under them\n"
      "  --json           print one JSON object per document instead:\n"
      "                   {\"path\", \"url\", \"store\", \"stream\": \"removed\"|\"missing\"},\n"
      "                   or {\"path\", \"url\", \"store\", \"error\"} for one kept\n"
      "  --from FILE      also remove the vault paths listed in FILE (\"-\": standard\n"
      "                   input), one a line; a line starting with a double quote is a\n"
      "                   quoted name\n"
      "\n"
      "A folder without -r is a usage error, and nothing is removed then.\n"
      "\n" VVS_COMMON_HELP("a document could not be removed"),
      VvsOutput::Results());
}

int VvsRmCommand::Run(int argc, char** argv) {
  VvsOptions options;
  int exitCode = 0;
  if (!options.ParseCommand(argc, argv, "rm",
                            {{"recursive", false, 'r'}, {"json", false}, {"from", true}}, &Help,
                            exitCode))
    return exitCode;
  if (options.Arguments().empty()) {
    VvsOutput::Usage("rm", "rm needs at least one vault path (or --from FILE)");
    return 2;
  }
  VvsIndexLookup lookup;
  // A status other than 0 is passed on as the exit code.
  if (const int status = lookup.Find("rm", options.Arguments(), false, true); status != 0)
    return status;
  const std::vector<VvsIndexDocument>& documents = lookup.Documents();
  const std::vector<VvsIndexFolder>& folders = lookup.Folders();
  int failures = 0;
  for (std::size_t k = 0; k < lookup.Paths().size(); ++k) {
    // Paths()[k] is used for the lookups and Arguments()[k] for the messages, so the user sees the
    // path as it was given.
    const std::string& path = lookup.Paths()[k];
    const bool folder = lookup.Holdings().HoldsFolder(path);
    if (folder && !options.Has("recursive")) {
      VvsOutput::Usage("rm", "'" + options.Arguments()[k] +
                                 "' is a folder; rm -r removes it with everything under it");
      // Returning from inside the check loop is harmless because no store has been asked yet.
      return 2;
    }
    if (!folder && !lookup.Holdings().HoldsDocument(path)) {
      VvsOutput::Error(options.Arguments()[k], "not in the vault index " + lookup.File().string());
      // A path the index does not hold does not stop the others, but it makes the final exit code
      // 1.
      ++failures;
    }
  }
  if (documents.empty() && folders.empty()) return 1;

  std::vector<KROPLMxRemovalResult> results;
  // With nothing but empty folders to remove, no host is opened and results stays empty.
  if (!documents.empty()) {
    VvsHost host;
    if (!host.OpenOrReport()) return host.FailureExitCode();
    KROOmxArray<KROVVSUrl> urls;
    for (const VvsIndexDocument& d : documents) {
      KROVVSUrl url;
      // All URLs are parsed before the removal starts, so one unusable URL ends the command while
      // each stream is still in place.
      if (FAILED(url.FromString(KROUnicodeString(d.url)))) {
        VvsOutput::Error(d.path, "the vault index holds no usable URL for it (" + d.url + ")");
        return 1;
      }
      urls.Append(url);
    }
    if (FAILED(KROPLMxStreamRemoval::Remove(urls, results))) {
      VvsOutput::Error("stores", KROThreadError::Text().str());
      std::fputs("vvs: nothing was removed\n", stderr);
      return 1;
    }
  }

  // A document goes from the index once its stream is gone; a folder once nothing under
  // it is kept.
  const bool json = options.Has("json");
  std::vector<VvsIndexDocument> gone, kept;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    // Relies on Remove giving one result per URL, in the order the URLs were appended.
    const KROPLMxRemovalResult& r = results[i];
    // A stream that was already missing counts as gone; otherwise its document could never leave
    // the index by this command.
    if (SUCCEEDED(r.result) || r.result == STG_E_FILENOTFOUND) {
      gone.push_back(documents[i]);
    } else {
      const VvsIndexDocument& d = documents[i];
      VvsOutput::Error(d.path, r.text.str(),
                       "its stream was not removed, so it stays in the vault index");
      if (json) {
        VvsOutput::JsonLine(
            {{"path", d.path}, {"url", d.url}, {"store", r.store.str()}, {"error", r.text.str()}});
      }
      kept.push_back(d);
      ++failures;
    }
  }
  std::vector<VvsIndexFolder> emptied;
  for (const VvsIndexFolder& f : folders) {
    // One kept document holds all the folders above it: if a/b/x stays, so do a/b and a, while a/c
    // can go.
    bool holds = false;
    for (const VvsIndexDocument& d : kept)
      holds = holds || VvsVaultPath::IsAtOrUnder(d.path, f.path);
    if (!holds) emptied.push_back(f);
  }
  std::string problem;
  // Comes after the stores on purpose: if a stream cannot be removed, its document is still listed
  // and the command can be run again.
  if (const HRESULT hr = lookup.Index().Forget(gone, emptied, problem); FAILED(hr)) {
    VvsOutput::Error("vault index", problem.empty() ? VvsOutput::Result(hr) : problem,
                     "the streams are removed; their documents are still listed");
    return 1;
  }
  // gone is a subsequence of documents in the same order, so one pass recovers the index i that
  // results needs. With documents A, B, C and B kept, gone is A, C: i = 0 matches A, i = 1 is
  // skipped, and i = 2 matches C and reads results[2].
  for (std::size_t i = 0, g = 0; i < documents.size() && g < gone.size(); ++i) {
    if (documents[i].path != gone[g].path) continue;
    const VvsIndexDocument& d = gone[g++];
    const bool missing = results[i].result == STG_E_FILENOTFOUND;
    if (missing) {
      VvsOutput::Note(d.path, "its stream was already missing from store " + d.store +
                                  "; taken out of the vault index all the same");
    }
    if (json) {
      VvsOutput::JsonLine({{"path", d.path},
                           {"url", d.url},
                           {"store", results[i].store.str()},
                           {"stream", missing ? "missing" : "removed"}});
    } else {
      // Quoting keeps a tab or newline inside a name from looking like the end of a field or line.
      std::fprintf(VvsOutput::Results(), "%s\t%s\n", VvsQuotedName::Quote(d.path).c_str(),
                   VvsQuotedName::Quote(d.url).c_str());
    }
  }
  return failures == 0 ? 0 : 1;
}
