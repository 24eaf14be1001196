/*
 * Prints what the vault index holds, as tab-separated lines or as JSON objects. Run parses the
 * options, has VvsIndexLookup resolve the arguments, then merges two lists into one listing: the
 * documents, and the folders that turn out to hold none. The merge walks the documents once, so it
 * needs both lists in ascending path order. Arguments the index does not hold are reported last
 * and make the exit code 1.
 */
#include "VvsLsCommand.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

#include "VvsExitCode.h"
#include "VvsIndexLookup.h"
#include "VvsOptions.h"
#include "VvsOutput.h"
#include "VvsQuotedName.h"
#include "VvsVaultPath.h"

namespace {

// "2026-12-25T11:44:34Z": when the store confirmed the document, in UTC.
std::string StoredAt(std::int64_t ns) {
  // The division drops the fraction: 1'500'000'000 ns is shown as 1970-01-01T00:00:01Z.
  const time_t seconds = static_cast<time_t>(ns / 1'000'000'000);
  struct tm utc {};
  char text[32] = "";
  // gmtime_r gives null when the year does not fit its type, and strftime gives 0 when the text
  // does not fit the buffer. The "?" then keeps the column filled.
  if (::gmtime_r(&seconds, &utc) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
    return "?";
  return text;
}

}  // namespace

void VvsLsCommand::Help() {
  std::fputs(
      "usage: vvs ls [-l] [--json] [-q | -v] [VAULT-PATH...]\n"
      "\n"
      "Lists what the vault index holds, sorted by vault path: for each document its\n"
      "vault path, size, MD5, store and when it was stored (UTC), tab-separated (a path\n"
      "with a control character, a double quote or a backslash quoted C-style in double\n"
      "quotes); a folder\n"
      "that holds no document shows as its path and \"/\", with \"-\" for the rest. A\n"
      "vault path lists that document, or everything under it when it is a folder;\n"
      "without one, everything is listed.\n"
      "\n"
      "  -l      add each document's vault URL\n"
      "  --json  print one JSON object per document instead:\n"
      "          {\"path\", \"size\", \"md5\", \"store\", \"stored_at\", \"url\"}, and for an\n"
      "          empty folder {\"path\", \"folder\": true, \"stored_at\"}\n" VVS_COMMON_HELP(
          "a vault path is not in the index or the index cannot be read"),
      VvsOutput::Results());
}

int VvsLsCommand::Run(int argc, char** argv) {
  VvsOptions options;
  int exitCode = 0;
  if (!options.ParseCommand(argc, argv, "ls", {{"long", false, 'l'}, {"json", false}}, &Help,
                            exitCode))
    return exitCode;
  VvsIndexLookup lookup;
  if (const int status = lookup.Find("ls", options.Arguments(), true, true); status != 0)
    return status;
  // Both are references into lookup, and emptyFolders keeps pointers to its folders, so lookup has
  // to live until the listing is done.
  const std::vector<VvsIndexDocument>& documents = lookup.Documents();
  const std::vector<VvsIndexFolder>& folders = lookup.Folders();
  // Documents, and the folders that hold none (the others show in their documents'
  // paths), in vault-path order.
  std::vector<std::pair<std::string, const VvsIndexFolder*>> emptyFolders;
  for (const VvsIndexFolder& f : folders) {
    // A path that starts with f.path never sorts before f.path itself, so the search for the
    // folder's documents can begin here.
    const auto next = std::lower_bound(
        documents.begin(), documents.end(), f.path,
        [](const VvsIndexDocument& d, const std::string& path) { return d.path < path; });
    bool holds = false;
    // Sharing the prefix is not enough: for the folder "a/b" the document "a/b.txt" sorts before
    // "a/b/c", because '.' comes before '/'. The scan therefore steps over such neighbours and
    // stops at the first path without the prefix.
    for (auto it = next; it != documents.end() && !holds; ++it) {
      if (it->path.compare(0, f.path.size(), f.path) != 0) break;
      holds = VvsVaultPath::IsAtOrUnder(it->path, f.path);
    }
    // The "/" is added before sorting, so that folders are ordered by the text that is shown.
    if (!holds) emptyFolders.emplace_back(f.path + "/", &f);
  }
  std::sort(emptyFolders.begin(), emptyFolders.end());
  const bool json = options.Has("json");
  const bool longForm = options.Has("long");
  std::size_t nextFolder = 0;
  // Prints the folders that sort before path, or all that are left when path is null. nextFolder
  // lives outside the lambda, so each call goes on where the last one stopped and no folder is
  // printed twice.
  const auto printFoldersBefore = [&](const std::string* path) {
    for (; nextFolder < emptyFolders.size() &&
           (path == nullptr || emptyFolders[nextFolder].first < *path);
         ++nextFolder) {
      const auto& [shown, f] = emptyFolders[nextFolder];
      if (json) {
        VvsOutput::JsonLine(
            {{"path", shown}, {"folder", true}, {"stored_at", StoredAt(f->storedAtNs)}});
      } else {
        std::fprintf(VvsOutput::Results(), "%s\t-\t-\t-\t%s%s\n",
                     VvsQuotedName::Quote(shown).c_str(), StoredAt(f->storedAtNs).c_str(),
                     longForm ? "\t-" : "");
      }
    }
  };
  for (const VvsIndexDocument& d : documents) {
    printFoldersBefore(&d.path);
    if (json) {
      VvsOutput::JsonLine({{"path", d.path},
                           {"size", d.size},
                           {"md5", d.md5},
                           {"store", d.store},
                           {"stored_at", StoredAt(d.storedAtNs)},
                           {"url", d.url}});
    } else {
      // The URL and the tab before it are both left out without -l, so a line has five fields, or
      // six with it. The JSON form carries the URL either way.
      std::fprintf(VvsOutput::Results(), "%s\t%llu\t%s\t%s\t%s%s%s\n",
                   VvsQuotedName::Quote(d.path).c_str(), static_cast<unsigned long long>(d.size),
                   d.md5.c_str(), d.store.c_str(), StoredAt(d.storedAtNs).c_str(),
                   longForm ? "\t" : "", longForm ? d.url.c_str() : "");
    }
  }
  // Folders that sort after the last document are still waiting here, or all of them when there
  // are no documents.
  printFoldersBefore(nullptr);
  // A vault path asked for and not held is said, after what was found.
  return lookup.SayNotHeld(options.Arguments()) == 0 ? 0 : 1;
}
