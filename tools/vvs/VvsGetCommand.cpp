/*
 * Turns the command line into one download request and reports what became of each stream. Plan
 * sorts the arguments into URLs, which become items directly, and vault paths, which the index
 * expands into items; VvsDownload then checks and fetches the whole list in one go. A problem
 * found before the transfer ends the command with nothing downloaded. The same VvsRestorePlan
 * serves from planning to the end, since it also holds the renamed names and the folders whose
 * modes and times are set last.
 */
#include "VvsGetCommand.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "VvsDownload.h"
#include "VvsExitCode.h"
#include "VvsIndex.h"
#include "VvsIndexLocation.h"
#include "VvsOptions.h"
#include "VvsOutput.h"
#include "VvsQuotedName.h"
#include "VvsRestorePlan.h"
#include "VvsVaultPath.h"

namespace {

// The longest name the file system of folder (or of its nearest folder that exists)
// takes; 255 when it does not say.
std::size_t NameMax(std::filesystem::path folder) {
  // The path is made absolute so that the walk through its parents ends at the root, the one
  // folder that is its own parent.
  std::error_code ec;
  folder = std::filesystem::absolute(folder, ec);
  for (;;) {
    // pathconf fails for a folder not made yet, so the parent is asked next: with only /data
    // there, /data/out/new gets the answer of /data.
    const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (max > 0) return static_cast<std::size_t>(max);
    if (folder == folder.parent_path()) return 255;
    folder = folder.parent_path();
  }
}

// Whether text is meant as a URL: one of the vault's schemes, or any "scheme://". Other
// texts are vault paths, which may hold ":" as file names do.
bool LooksLikeAUrl(const std::string& text) {
  if (text.find("://") != std::string::npos) return true;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = text.substr(0, colon);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "zub" || scheme == "plmx" || scheme == "largefile";
}

// Each problem on standard error and, with --json, also as a line of the results, so a
// reader of the results sees every argument that failed.
void PrintProblems(bool json, const VvsProblems& problems) {
  for (const auto& [subject, message] : problems) {
    VvsOutput::Error(subject, message);
    if (json) VvsOutput::JsonLine({{"given", subject}, {"error", message}});
  }
}

// An item per URL, and per document at or under each vault path (from the vault index);
// false, with what is wrong said, when an argument is neither or the index cannot be
// read.
bool Plan(const std::vector<std::string>& arguments, const std::filesystem::path& folder, bool json,
          std::vector<VvsDownloadItem>& items, VvsRestorePlan& plan, VvsProblems& problems) {
  // Paths are gathered first so that the index is opened once, after every argument has been
  // looked at.
  std::vector<std::string> vaultPaths;
  for (const std::string& text : arguments) {
    if (LooksLikeAUrl(text)) {
      VvsDownloadItem item;
      item.given = text;
      item.source = text;
      items.push_back(std::move(item));
      continue;
    }
    std::string path, usage;
    if (!VvsVaultPath::Normalize(text, path, usage)) {
      problems.emplace_back(text,
                            "neither a vault URL (zub:, plmx: or largefile:) nor a "
                            "vault path");
      continue;
    }
    vaultPaths.push_back(path);
  }
  std::string problem;
  // One bad argument already stops the command, so the index is not opened then; with URLs alone
  // it is not needed at all.
  if (problems.empty() && !vaultPaths.empty()) {
    std::filesystem::path file;
    VvsIndex index;
    HRESULT hr = VvsIndexLocation::File(file, problem);
    if (SUCCEEDED(hr)) hr = index.Open(file, VvsIndex::Mode::kExisting, problem);
    // S_FALSE is a success code, so this test must come before SUCCEEDED; otherwise the plan would
    // be made from an index that does not exist.
    if (hr == S_FALSE) {
      for (const std::string& path : vaultPaths)
        problems.emplace_back(path, "not in the vault index " + file.string() +
                                        " (there is none yet: vvs put makes it)");
    } else if (SUCCEEDED(hr)) {
      hr = plan.Make(index, vaultPaths, NameMax(folder), items, problems, problem);
    }
    // Catches a failure of any of the three steps, locating, opening or planning, since hr keeps
    // the first one.
    if (FAILED(hr))
      problems.emplace_back("vault index", problem.empty() ? VvsOutput::Result(hr) : problem);
  }
  if (problems.empty()) return true;
  PrintProblems(json, problems);
  std::fputs("vvs: nothing was downloaded\n", stderr);
  return false;
}

}  // namespace

// The options are listed here and again in the table Run gives to ParseCommand; a change to one
// needs the other. The argument of VVS_COMMON_HELP must be a string literal, as the preprocessor
// pastes it between others.
void VvsGetCommand::Help() {
  std::fputs(
      "usage: vvs get [--large] [--compress] [--no-checksum] [--threads N] [--force] [--json]\n"
      "               [-q | -v] [--from FILE] --to DIR VAULT-PATH-OR-URL...\n"
      "\n"
      "Downloads the documents into DIR (created when missing) in one request and\n"
      "prints, for each, the file, its size, its MD5 and its URL, tab-separated (a file\n"
      "name with a control character, a double quote or a backslash quoted C-style in\n"
      "double quotes). A vault\n"
      "path (as vvs put recorded it in the vault index: see vvs ls) brings back that\n"
      "document, or the folder with everything under it, with their modes and\n"
      "modification times, under DIR: 'vvs get doc --to out' makes out/doc/...; a name\n"
      "this file system cannot take as it is is written under another one, said on\n"
      "standard error. A URL's file is named after the stream's name in it. Files arrive\n"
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
      "                 {\"url\", \"store\", \"size\", \"md5\", \"file\"}; a stream that did\n"
      "                 not arrive gets {\"url\", \"given\", \"error\"}, an argument\n"
      "                 refused before the download {\"given\", \"error\"}\n"
      "  --from FILE    also get the vault paths and URLs listed in FILE (\"-\": standard\n"
      "                 input), one a line; a line starting with a double quote is a\n"
      "                 quoted name\n" VVS_COMMON_HELP("a stream did not arrive"),
      VvsOutput::Results());
}

// Mistakes in the options are found before the host is opened, so a usage error costs no plug-in
// load.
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
                             {"json", false},
                             {"from", true}},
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
    // "8x" fails because parsing stops at the x, and a number too big for long comes back as
    // LONG_MAX and fails the upper bound. An explicit 0 is refused too: in the request it means
    // the bulk copy, chosen by leaving the option out.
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
    VvsOutput::Usage("get", "get needs at least one vault path or URL (or --from FILE)");
    return 2;
  }
  if (request.large && request.threads > 0) {
    VvsOutput::Usage("get", "--threads does not apply to large files");
    return 2;
  }

  VvsHost host;
  if (!host.OpenOrReport()) return host.FailureExitCode();
  std::vector<VvsDownloadItem> items;
  VvsProblems problems;
  VvsRestorePlan plan;
  const bool json = options.Has("json");
  VvsOutput::Step("planning " + std::to_string(options.Arguments().size()) + " arguments");
  if (!Plan(options.Arguments(), request.folder, json, items, plan, problems)) return 1;
  for (const auto& [subject, message] : plan.Renamed()) VvsOutput::Note(subject, message);
  std::string usage;
  // Prepare fails in two ways: a filled usage text, as for two URLs that would write the same file
  // name, ends with status 2, and anything else is listed in problems and ends with 1.
  if (!VvsDownload::Prepare(items, request, problems, usage)) {
    if (!usage.empty()) {
      VvsOutput::Usage("get", usage);
      return 2;
    }
    PrintProblems(json, problems);
    std::fputs("vvs: nothing was downloaded\n", stderr);
    return 1;
  }

  VvsOutput::Step("downloading " + std::to_string(items.size()) + " streams into " +
                  request.folder.string());
  // Progress is drawn only when standard error is a terminal, so that a log gets none of it.
  VvsProgress progress("download",
                       ::isatty(STDERR_FILENO) == 1 &&
                           VvsOutput::CurrentVerbosity() != VvsOutput::Verbosity::kQuiet);
  // The result is kept and not acted on yet, because the loop below must first say for each item
  // whether it arrived.
  const HRESULT downloaded = VvsDownload::Run(host, items, request, progress);

  bool allArrived = true;
  for (const VvsDownloadItem& item : items) {
    if (!item.arrived) {
      VvsOutput::Error(item.given, item.error,
                       item.todo.empty() ? "see the error log (KRO_ERROR_LOG)" : item.todo);
      if (json)
        VvsOutput::JsonLine({{"url", item.source}, {"given", item.given}, {"error", item.error}});
      allArrived = false;
      continue;
    }
    if (json) {
      VvsOutput::JsonLine({{"url", item.source},
                           {"store", item.store},
                           {"size", item.size},
                           {"md5", item.md5},
                           {"file", item.path.string()}});
    } else {
      // The path is quoted so that a tab or newline in a file name cannot split the line into
      // wrong fields. The size is cast because %llu needs exactly unsigned long long, which
      // uint64_t is not on every platform.
      std::fprintf(VvsOutput::Results(), "%s\t%llu\t%s\t%s\n",
                   VvsQuotedName::Quote(item.path.string()).c_str(),
                   static_cast<unsigned long long>(item.size), item.md5.c_str(),
                   item.source.c_str());
    }
  }
  // The transfer's own result counts as well as the items, so a failed request gives status 1 even
  // if each item is marked as arrived.
  if (!allArrived || FAILED(downloaded)) return 1;
  VvsOutput::Step("giving the folders their modes and times");
  // The folders last: the files placed in them changed their times.
  if (!plan.RestoreFolders(request.folder, problems)) {
    // The result lines are already printed by now, so status 1 can follow a complete list of
    // arrived files.
    for (const auto& [subject, message] : problems) VvsOutput::Error(subject, message);
    return 1;
  }
  return 0;
}
