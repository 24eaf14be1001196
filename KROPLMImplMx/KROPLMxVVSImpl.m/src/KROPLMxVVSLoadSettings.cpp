#include "KROPLMxVVSLoadSettings.h"

#include "KROEnv.h"

bool KROPLMxVVSLoadSettings::NoLighteningSave() {
  // Read on the first call, which the module's static initialisation makes below, so
  // the flag reflects the environment at load even if a later caller asks first.
  static const bool noLighteningSave = KROGetEnv("NO_LighteningSave") != nullptr;
  return noLighteningSave;
}

namespace {

[[maybe_unused]] const bool g_readAtLoad = KROPLMxVVSLoadSettings::NoLighteningSave();

}  // namespace
