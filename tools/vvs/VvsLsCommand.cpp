#include "VvsLsCommand.h"

#include <time.h>

#include <cstdio>

#include "VvsIndex.h"
#include "VvsIndexLocation.h"
#include "VvsOptions.h"
#include "VvsOutput.h"
#include "VvsVaultPath.h"

namespace {

// "2026-12-25T11:44:34Z": when the store confirmed the document, in UTC.
std::string StoredAt(std::int64_t ns) {
  const time_t seconds = static_cast<time_t>(ns / 1'000'000'000);
  struct tm utc {};
  char text[32] = "";
  if (::gmtime_r(&seconds, &utc) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
    return "?";
  return text;
}

}  // namespace

void VvsLsCommand::Help() {
  std::fputs(
      "usage: vvs ls [-l] [--json] [VAULT-PATH...]\n"
      "\n"
      "Lists what the vault index holds, sorted by vault path: for each document its\n"
      "vault path, size, MD5, store and when it was stored (UTC), tab-separated. A vault\n"
      "path lists that document, or everything under it when it is a folder; without\n"
      "one, everything is listed.\n"
      "\n"
      "  -l      add each document's vault URL\n"
      "  --json  print one JSON object per document instead:\n"
      "          {\"path\", \"size\", \"md5\", \"store\", \"stored_at\", \"url\"}\n"
      "\n"
      "Exit status: 0 when listed, 1 when a vault path is not in the index or the index\n"
      "cannot be read, 2 on a usage error.\n",
      VvsOutput::Results());
}

int VvsLsCommand::Run(int argc, char** argv) {
  VvsOptions options;
  int exitCode = 0;
  if (!options.ParseCommand(argc, argv, "ls", {{"long", false, 'l'}, {"json", false}}, &Help,
                            exitCode))
    return exitCode;
  std::vector<std::string> paths;
  for (const std::string& given : options.Arguments()) {
    std::string path, usage;
    if (!VvsVaultPath::Normalize(given, path, usage)) {
      VvsOutput::Usage("ls", usage);
      return 2;
    }
    paths.push_back(path);
  }
  if (paths.empty()) paths.push_back("");

  std::filesystem::path file;
  std::string problem;
  VvsIndex index;
  std::vector<VvsIndexDocument> found;
  HRESULT hr = VvsIndexLocation::File(file, problem);
  if (SUCCEEDED(hr)) hr = index.Open(file, VvsIndex::Mode::kExisting, problem);
  if (SUCCEEDED(hr)) hr = index.Find(paths, found, problem);
  if (FAILED(hr)) {
    VvsOutput::Error("vault index", problem.empty() ? VvsOutput::Result(hr) : problem);
    return 1;
  }
  const bool json = options.Has("json");
  const bool longForm = options.Has("long");
  for (const VvsIndexDocument& d : found) {
    if (json) {
      VvsOutput::JsonLine({{"path", d.path},
                           {"size", d.size},
                           {"md5", d.md5},
                           {"store", d.store},
                           {"stored_at", StoredAt(d.storedAtNs)},
                           {"url", d.url}});
    } else {
      std::fprintf(VvsOutput::Results(), "%s\t%llu\t%s\t%s\t%s%s%s\n", d.path.c_str(),
                   static_cast<unsigned long long>(d.size), d.md5.c_str(), d.store.c_str(),
                   StoredAt(d.storedAtNs).c_str(), longForm ? "\t" : "",
                   longForm ? d.url.c_str() : "");
    }
  }
  // A vault path asked for and not held is said, after what was found.
  int missing = 0;
  for (std::size_t k = 0; k < options.Arguments().size(); ++k) {
    const std::string& path = paths[k];
    bool held = false;
    for (const VvsIndexDocument& d : found) held = held || VvsVaultPath::IsAtOrUnder(d.path, path);
    if (!held) {
      VvsOutput::Error(options.Arguments()[k], "not in the vault index " + file.string());
      ++missing;
    }
  }
  return missing == 0 ? 0 : 1;
}
