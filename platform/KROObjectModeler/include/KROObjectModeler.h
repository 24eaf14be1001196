// KROObjectModeler: loading plug-ins by name and creating objects by class name.
#pragma once

#include <string>

#include "KROBaseUnknown.h"

class KROObjectModeler {
 public:
  // Loads the plug-in lib<name>.so once per process. Searched in the directories of
  // KRO_MODULE_PATH (":"-separated), then the running program's directory and its
  // ../lib, then the system's library path. S_OK when loaded (now or before); E_FAIL
  // otherwise, with the loader's reason in LastLoadError().
  static HRESULT LoadModule(const char* name);
  static std::string LastLoadError();

  // Creates a new object of the class registered under className and queries it for
  // iid into *out. E_FAIL when the class is unknown or creation fails (*out null);
  // otherwise the query's result. The creation reference is released in every case.
  static HRESULT CreateInstance(const char* className, const IID& iid, void** out);

  // Whether a class is creatable by that name.
  static bool IsRegistered(const char* className);
};
