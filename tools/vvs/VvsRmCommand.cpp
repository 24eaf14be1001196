#include "VvsRmCommand.h"

#include <cstdio>
#include <string>
#include <vector>

#include "KROPLMxStreamRemoval.h"
#include "KROThreadError.h"
#include "VvsExitCode.h"
#include "VvsHost.h"
#include "VvsIndex.h"
#include "VvsIndexLocation.h"
#include "VvsOptions.h"
#include "VvsOutput.h"
#include "VvsQuotedName.h"
#include "VvsVaultPath.h"

namespace {

// What the index holds at or under path: whether it is one document, and whether
// anything else (documents below it, folders) is there, which makes it a folder.
struct Held {
  bool document = false;
  bool folder = false;
};

Held HeldAt(const std::string& path, const std::vector<VvsIndexDocument>& documents,
            const std::vector<VvsIndexFolder>& folders) {
  Held held;
  for (const VvsIndexDocument& d : documents) {
    if (d.path == path) {
      held.document = true;
    } else if (VvsVaultPath::IsAtOrUnder(d.path, path)) {
      held.folder = true;
    }
  }
  for (const VvsIndexFolder& f : folders) {
    if (VvsVaultPath::IsAtOrUnder(f.path, path)) held.folder = true;
  }
  return held;
}

}  // namespace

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
  std::vector<std::string> paths;
  for (const std::string& given : options.Arguments()) {
    std::string path, usage;
    if (!VvsVaultPath::Normalize(given, path, usage)) {
      VvsOutput::Usage("rm", usage);
      return 2;
    }
    paths.push_back(path);
  }

  std::filesystem::path file;
  std::string problem;
  VvsIndex index;
  std::vector<VvsIndexDocument> documents;
  std::vector<VvsIndexFolder> folders;
  HRESULT hr = VvsIndexLocation::File(file, problem);
  if (SUCCEEDED(hr)) hr = index.Open(file, VvsIndex::Mode::kExisting, problem);
  if (SUCCEEDED(hr)) hr = index.Find(paths, documents, problem, &folders);
  if (FAILED(hr)) {
    VvsOutput::Error("vault index", problem.empty() ? VvsOutput::Result(hr) : problem);
    return 1;
  }
  int failures = 0;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const Held held = HeldAt(paths[k], documents, folders);
    if (held.folder && !options.Has("recursive")) {
      VvsOutput::Usage("rm", "'" + options.Arguments()[k] +
                                 "' is a folder; rm -r removes it with everything under it");
      return 2;
    }
    if (!held.document && !held.folder) {
      VvsOutput::Error(options.Arguments()[k], "not in the vault index " + file.string());
      ++failures;
    }
  }
  if (documents.empty() && folders.empty()) return 1;

  std::vector<KROPLMxRemovalResult> results;
  if (!documents.empty()) {
    VvsHost host;
    if (!host.OpenOrReport()) return host.FailureExitCode();
    KROOmxArray<KROVVSUrl> urls;
    for (const VvsIndexDocument& d : documents) {
      KROVVSUrl url;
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
    const KROPLMxRemovalResult& r = results[i];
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
    bool holds = false;
    for (const VvsIndexDocument& d : kept)
      holds = holds || VvsVaultPath::IsAtOrUnder(d.path, f.path);
    if (!holds) emptied.push_back(f);
  }
  hr = index.Forget(gone, emptied, problem);
  if (FAILED(hr)) {
    VvsOutput::Error("vault index", problem.empty() ? VvsOutput::Result(hr) : problem,
                     "the streams are removed; their documents are still listed");
    return 1;
  }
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
      std::fprintf(VvsOutput::Results(), "%s\t%s\n", VvsQuotedName::Quote(d.path).c_str(),
                   VvsQuotedName::Quote(d.url).c_str());
    }
  }
  return failures == 0 ? 0 : 1;
}
