// KROOMModule: the module object a plug-in builds at load time.
//
// A plug-in defines one static KROOMModule over its registration table. Its constructor
// hands the table to the object modeler, which runs entries 1..n (entry 0 is empty)
// in order right away.
#pragma once

#include "KROObjectModeler_export.h"

class KROOMModule;
using KROOMRegistrationFn = KROOMModule* (*)();

struct KROOMModuleInfo {
  const char* name;
  const KROOMRegistrationFn* begin;
  const KROOMRegistrationFn* end;
};

class KROOBJECTMODELER_EXPORT KROOMModule {
 public:
  explicit KROOMModule(const KROOMModuleInfo& info);
  KROOMModule(const KROOMModule&) = delete;
  KROOMModule& operator=(const KROOMModule&) = delete;

  const char* Name() const { return _info.name; }

 private:
  KROOMModuleInfo _info;
};
