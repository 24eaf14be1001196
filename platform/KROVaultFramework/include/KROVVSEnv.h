// KROVVSEnv: settings of the vault framework's environment, read once per process from
// the environment: KRO_VVS_WAIT_FILE_PATH (waitFilePath, default empty),
// KRO_VVS_UNZIP_FAILURE_SIMULATION (unzipFailureSimulation, boolean, default false),
// KRO_VVS_STREAM_IDENTIFIER (streamIdentifierNaming, boolean, default false).
// Booleans take KROOmxGetBoolEnvValue's spellings; anything else is the default.
// env() reads them on its first call, safely when several threads make it at once;
// later changes of the environment are not seen.
#pragma once

#include "KROUnicodeString.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROVVSEnv {
 public:
  static const KROVVSEnv& env();

  KROUnicodeString waitFilePath;
  bool unzipFailureSimulation = false;
  bool streamIdentifierNaming = false;
};
