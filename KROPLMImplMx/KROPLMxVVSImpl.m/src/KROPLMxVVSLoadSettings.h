// KROPLMxVVSLoadSettings: process-wide settings the module reads from the environment
// once, when it is loaded; later changes to the environment are not seen.
//
// Thread-safe: the values are fixed before any caller can reach the module.
#pragma once

class KROPLMxVVSLoadSettings {
 public:
  KROPLMxVVSLoadSettings() = delete;

  // Whether "NO_LighteningSave" was defined at load (whatever its value): the bulk
  // send then adds no marshalled URL list to its receipts.
  static bool NoLighteningSave();
};
