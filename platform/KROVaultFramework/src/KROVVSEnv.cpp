#include "KROVVSEnv.h"

#include "KROEnv.h"
#include "KROOmxEnv.h"

namespace {

KROVVSEnv ReadEnvironment() {
  KROVVSEnv env;
  if (const char* path = KROGetEnv("KRO_VVS_WAIT_FILE_PATH")) env.waitFilePath = path;
  env.unzipFailureSimulation = KROOmxGetBoolEnvValue("KRO_VVS_UNZIP_FAILURE_SIMULATION", false);
  env.streamIdentifierNaming = KROOmxGetBoolEnvValue("KRO_VVS_STREAM_IDENTIFIER", false);
  return env;
}

}  // namespace

const KROVVSEnv& KROVVSEnv::env() {
  // A function-local static: read once, and safely when several threads ask first.
  static const KROVVSEnv instance = ReadEnvironment();
  return instance;
}
