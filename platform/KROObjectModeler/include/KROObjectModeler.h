// KROObjectModeler: loading plug-ins by name and creating objects by class name.
#pragma once

#include <string>

#include "KROBaseUnknown.h"
#include "KROObjectModeler_export.h"

class KROOBJECTMODELER_EXPORT KROObjectModeler {
 public:
  // Loads the plug-in lib<name>.so once per process (RTLD_NOW | RTLD_GLOBAL), which runs
  // its registration table. Searched in the directories of KRO_MODULE_PATH
  // (":"-separated), then the running program's directory and its ../lib, then the
  // system's library path. S_OK when loaded (now or before; the table runs once); a
  // module of that name whose table has run (one the program links) is not loaded
  // again, so no second copy comes from elsewhere on the search path. E_INVALIDARG for
  // a name that is empty or holds "/" or ".." (a name never selects a path); E_FAIL
  // when no candidate loads. Every failure leaves its reason in LastLoadError().
  // Thread-safe.
  static HRESULT LoadModule(const char* name);
  // The reason of the last failed load, "" after a successful one.
  static std::string LastLoadError();

  // Creates a new object of the class registered under className and queries it for
  // iid into *out. E_FAIL when the class is unknown or creation fails (*out null);
  // E_INVALIDARG when out is null; otherwise the query's result (E_NOINTERFACE with
  // *out null when the class does not offer iid). The creation reference is released in
  // every case, so an object that offers no such interface is destroyed at once.
  static HRESULT CreateInstance(const char* className, const IID& iid, void** out);

  // Whether a class is creatable by that name.
  static bool IsRegistered(const char* className);
};
