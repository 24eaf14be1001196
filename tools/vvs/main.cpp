// vvs: a host program for the vault plug-in. It loads the plug-in by name through the
// object modeler and drives the component only through the vault framework and the
// component's interfaces, as a host does.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "VvsCatCommand.h"
#include "VvsConfigCommand.h"
#include "VvsDemoCommand.h"
#include "VvsExitCode.h"
#include "VvsGetCommand.h"
#include "VvsInfoCommand.h"
#include "VvsInterruption.h"
#include "VvsLsCommand.h"
#include "VvsOutput.h"
#include "VvsPutCommand.h"
#include "VvsRmCommand.h"
#include "VvsScratchFolder.h"
#include "VvsVerifyCommand.h"

namespace {

struct Command {
  const char* name;
  const char* summary;
  int (*run)(int, char**);
  // Whether the plug-in may run: it then gets a private temporary folder when KROTemp
  // is unset. vvs config only reads settings, and shows KROTemp as the user set it.
  bool runsPlugin = true;
};

const Command kCommands[] = {
    {"put", "upload files and folders to the vault in one bulk send", &VvsPutCommand::Run},
    {"get", "download documents, folders or streams into a folder in one request",
     &VvsGetCommand::Run},
    {"ls", "list what the vault index holds", &VvsLsCommand::Run},
    {"verify", "read documents back from their stores and check them", &VvsVerifyCommand::Run},
    {"rm", "remove documents and folders from the vault", &VvsRmCommand::Run},
    {"cat", "write one vault stream to standard output", &VvsCatCommand::Run},
    {"config", "the settings in force and where they come from; the large-file roots",
     &VvsConfigCommand::Run, false},
    {"demo", "the whole module at work on a throwaway workspace", &VvsDemoCommand::Run},
    {"info", "what the plug-in's component answers about itself", &VvsInfoCommand::Run},
};

void Usage(std::FILE* out) {
  std::fprintf(out, "usage: vvs COMMAND [OPTIONS] ARGS...\n       vvs --version\n\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %-7s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\n'vvs COMMAND --help' tells more. The plug-in is looked up in "
               "$KRO_MODULE_PATH,\nthen next to this program and in its ../lib folder. "
               "The settings are listed\nin the README (\"Settings\").\n\n"
               "Every command takes --help, and these:\n" VVS_COMMON_HELP("a stream failed"));
}

}  // namespace

int main(int argc, char** argv) {
  VvsOutput::SeparateResults();
  if (argc < 2) {
    Usage(stderr);
    return kVvsExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    Usage(VvsOutput::Results());
    return 0;
  }
  if (name == "--version") {
    std::fprintf(VvsOutput::Results(), "vvs %s\n", VVS_VERSION);
    return 0;
  }
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    // Before the first thread: every thread made later leaves the signals to it.
    VvsInterruption::Start(c.name);
    // The plug-in keeps temporary files under KROTemp; without one, a private folder
    // of this run serves and is removed at the end.
    VvsScratchFolder scratch;
    const char* temporary = ::getenv("KROTemp");
    if (c.runsPlugin && (temporary == nullptr || *temporary == '\0') && scratch.Create())
      ::setenv("KROTemp", scratch.Path().c_str(), 1);
    const int code = c.run(argc, argv);
    std::fflush(VvsOutput::Results());
    return code;
  }
  VvsOutput::Usage("", "unknown command '" + name + "'");
  return kVvsExitUsage;
}
