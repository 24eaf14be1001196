/*
 * Runs the two forms of the config command. With no argument, Show lets three collectors fill one
 * listing and prints it, and the listing's problems decide the exit code. With 'large-file', Run
 * hands the root folder to VvsLargeFileSetup and then points out variables that override what was
 * just written. Options that belong to the other form are usage errors, checked before anything is
 * read or written.
 */
#include "VvsConfigCommand.h"

#include <cstdio>

#include "KROEnv.h"
#include "VvsConfigEnvironment.h"
#include "VvsConfigListing.h"
#include "VvsConfigRepositories.h"
#include "VvsConfigStores.h"
#include "VvsExitCode.h"
#include "VvsLargeFileSetup.h"
#include "VvsOptions.h"
#include "VvsOutput.h"

namespace {

// Every setting in force with its source, every settings file checked; kVvsExitSettings
// when any is broken (each problem said on standard error, after all rows).
int Show(bool json) {
  // The listing prints rows in the order they were added, so the order of these four calls is the
  // order the user sees. Nothing is printed until Print, which lets a collector report a problem
  // without breaking up the rows.
  VvsConfigListing listing;
  VvsConfigEnvironment::CollectFolders(listing);
  VvsConfigStores::Collect(listing);
  VvsConfigRepositories::Collect(listing);
  VvsConfigEnvironment::CollectVariables(listing);
  return listing.Print(json);
}

}  // namespace

void VvsConfigCommand::Help() {
  std::fputs(
      "usage: vvs config [--json] [-q | -v]\n"
      "       vvs config large-file --root DIR [--force]\n"
      "\n"
      "Without a subcommand: prints every setting in force, one per line: its name, its\n"
      "value and where it comes from (\"environment NAME\", \"file FILE key KEY\",\n"
      "\"default\" or \"unset\"), tab-separated. That is the settings, data and vault\n"
      "index folders, each store (its kind and action URL) and its secret, the ticket\n"
      "lifetime, the host credential, the network client's settings, the connection\n"
      "strings, the audit file, the compression switches, the large-file roots and the\n"
      "environment variables the plug-in reads. Secrets and the host credential are never\n"
      "shown: their value reads \"(set, hidden)\". Every settings file (Stores.json,\n"
      "Provider.json, Audit.json, Network.json, LargeFile.json) is checked as the plug-in\n"
      "checks it; each problem is said on standard error, naming the file and the key,\n"
      "and the status is then 3.\n"
      "\n"
      "  --json         print one JSON object per setting instead:\n"
      "                 {\"setting\", \"value\", \"source\"}\n"
      "\n"
      "large-file --root DIR: makes DIR/work (the large-file working root) and\n"
      "DIR/staging (the staging root) and writes them to LargeFile.json in the settings\n"
      "folder, with the Windows roots the plug-in also reads set to the same folders and\n"
      "the server type 1 (Unix). An environment variable of the same setting still wins.\n"
      "\n"
      "  --root DIR     the folder that holds both roots (made when missing)\n"
      "  --force        replace an existing LargeFile.json\n" VVS_COMMON_HELP(
          "the settings could not be written"),
      VvsOutput::Results());
}

int VvsConfigCommand::Run(int argc, char** argv) {
  VvsOptions options;
  int exitCode = 0;
  // Both forms share this one option table, so the parser accepts any mix of the three; the checks
  // below sort out which option goes with which form. Only root is marked true, as the one that
  // carries a value.
  if (!options.ParseCommand(argc, argv, "config",
                            {{"root", true}, {"force", false}, {"json", false}}, &Help, exitCode))
    return exitCode;
  if (options.Arguments().empty()) {
    if (options.Has("root") || options.Has("force")) {
      VvsOutput::Usage("config", "--root and --force go with 'vvs config large-file'");
      return kVvsExitUsage;
    }
    return Show(options.Has("json"));
  }
  if (options.Arguments().size() != 1 || options.Arguments()[0] != "large-file") {
    VvsOutput::Usage("config", "config takes no argument but 'large-file'");
    return kVvsExitUsage;
  }
  if (options.Has("json")) {
    VvsOutput::Usage("config", "--json goes with 'vvs config' alone");
    return kVvsExitUsage;
  }
  // An empty folder name is refused here, before Write is called with it.
  if (options.Value("root").empty()) {
    VvsOutput::Usage("config", "config large-file needs --root DIR");
    return kVvsExitUsage;
  }
  std::string problem;
  if (FAILED(VvsLargeFileSetup::Write(options.Value("root"), options.Has("force"), problem))) {
    VvsOutput::Error("large-file settings", problem);
    return kVvsExitFailed;
  }
  VvsOutput::Step("wrote " + VvsLargeFileSetup::File().string());
  // The file is already written, so an overriding variable is only noted and the exit code stays
  // kVvsExitDone. A variable that is defined but empty does not count, the same test AddLargeFile
  // applies when it lists these settings.
  for (const VvsLargeFileSetting& setting : VvsLargeFileSetup::Settings()) {
    const char* env = KROGetEnv(setting.variable);
    if (env != nullptr && *env != '\0')
      VvsOutput::Note(setting.variable, "set in the environment, which wins over the file");
  }
  return kVvsExitDone;
}
