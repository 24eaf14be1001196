#include "VvsConfigCommand.h"

#include <cstdio>
#include <string>

#include "KROEnv.h"
#include "KROSettingRepository.h"
#include "VvsExitCode.h"
#include "VvsLargeFileSetup.h"
#include "VvsOptions.h"
#include "VvsOutput.h"
#include "VvsQuotedName.h"

namespace {

void Row(const std::string& setting, const std::string& value, const std::string& source) {
  std::fprintf(VvsOutput::Results(), "%s\t%s\t%s\n", setting.c_str(),
               VvsQuotedName::Quote(value).c_str(), source.c_str());
}

// The large-file settings and their sources; kVvsExitSettings when LargeFile.json is
// broken (said on standard error, naming the file and the key).
int Show() {
  const char* settingsDir = KROGetEnv("KRO_SETTINGS_DIR");
  Row("settings folder", KROSettingRepository::SettingsDirectory(),
      settingsDir != nullptr && *settingsDir != '\0' ? "environment KRO_SETTINGS_DIR" : "default");
  std::string problem;
  const HRESULT checked = VvsLargeFileSetup::Check(problem);
  const std::string file = VvsLargeFileSetup::File().string();
  for (const VvsLargeFileSetting& setting : VvsLargeFileSetup::Settings()) {
    const char* env = KROGetEnv(setting.variable);
    std::string value;
    if (env != nullptr && *env != '\0') {
      Row(setting.variable, env, std::string("environment ") + setting.variable);
    } else if (checked == S_OK && VvsLargeFileSetup::Read(setting, value)) {
      Row(setting.variable, value, "file " + file + " key \"" + setting.key + "\"");
    } else {
      Row(setting.variable, "", "unset");
    }
  }
  if (FAILED(checked)) {
    VvsOutput::Error("large-file settings", problem, "fix the file");
    return kVvsExitSettings;
  }
  return kVvsExitDone;
}

}  // namespace

void VvsConfigCommand::Help() {
  std::fputs(
      "usage: vvs config [-q | -v]\n"
      "       vvs config large-file --root DIR [--force]\n"
      "\n"
      "Without a subcommand: prints the settings folder and the large-file settings in\n"
      "force, each as its name, its value and where it comes from (\"environment NAME\",\n"
      "\"file FILE key KEY\", \"default\" or \"unset\"), tab-separated, and checks the\n"
      "large-file settings file as the plug-in does.\n"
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
  if (!options.ParseCommand(argc, argv, "config", {{"root", true}, {"force", false}}, &Help,
                            exitCode))
    return exitCode;
  if (options.Arguments().empty()) {
    if (options.Has("root") || options.Has("force")) {
      VvsOutput::Usage("config", "--root and --force go with 'vvs config large-file'");
      return kVvsExitUsage;
    }
    return Show();
  }
  if (options.Arguments().size() != 1 || options.Arguments()[0] != "large-file") {
    VvsOutput::Usage("config", "config takes no argument but 'large-file'");
    return kVvsExitUsage;
  }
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
  for (const VvsLargeFileSetting& setting : VvsLargeFileSetup::Settings()) {
    const char* env = KROGetEnv(setting.variable);
    if (env != nullptr && *env != '\0')
      VvsOutput::Note(setting.variable, "set in the environment, which wins over the file");
  }
  return kVvsExitDone;
}
