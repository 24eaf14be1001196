/*
 * Decides from the count of "-" arguments and the presence of --name where a put reads from.
 * Everything but the two valid forms falls through a chain of checks that sets usage and ends in
 * kWrong.
 */
#include "VvsPutInput.h"

#include <algorithm>

#include "VvsVaultPath.h"

VvsPutInput::Source VvsPutInput::Of(const VvsOptions& options, std::string& vaultPath,
                                    std::string& usage) {
  const std::vector<std::string>& arguments = options.Arguments();
  const auto dashes = std::count(arguments.begin(), arguments.end(), std::string("-"));
  const bool named = options.Has("name");
  if (dashes == 0 && !named) return Source::kFiles;
  // The first check that applies gives the message, so "-" with both --from and a file is told
  // about --from. The name is normalised last, so vaultPath is touched only when the rest of the
  // command line fits.
  if (dashes == 0) {
    usage = "--name names the document standard input is stored as; give '-' with it";
  } else if (dashes > 1) {
    usage = "'-' (standard input) can be given only once";
  } else if (!named) {
    usage = "'-' (standard input) needs --name VAULT-PATH to be stored under";
  } else if (options.Has("from")) {
    usage = "'-' (standard input) cannot be put with --from: put the list's files in another run";
  } else if (arguments.size() > 1) {
    usage = "'-' (standard input) cannot be put with files: put them in another run";
  } else if (options.Has("recursive")) {
    usage = "-r does not apply to standard input";
  } else if (options.Has("large")) {
    usage =
        "--large does not apply to standard input: large files are sent from the large-file "
        "working root";
  } else if (std::string problem;
             !VvsVaultPath::Normalize(options.Value("name"), vaultPath, problem)) {
    usage = "--name: " + problem;
  } else {
    return Source::kStandardInput;
  }
  return Source::kWrong;
}
