// VvsPutInput: whether `vvs put` stores standard input ("vvs put - --name NAME") or
// files, from its parsed command line. Stateless; thread-safe.
#pragma once

#include <string>

#include "VvsOptions.h"

class VvsPutInput {
 public:
  enum class Source { kFiles, kStandardInput, kWrong };

  // kStandardInput with vaultPath set (normalised, VvsVaultPath) for "-" and --name
  // alone; kFiles when neither is given; kWrong with usage saying why otherwise: "-"
  // without --name or more than once, --name without "-", "-" with files, -r, --large
  // or --from (a list could read standard input too), or a NAME that is no vault path.
  static Source Of(const VvsOptions& options, std::string& vaultPath, std::string& usage);
};
