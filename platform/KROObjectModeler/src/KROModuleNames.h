// KROModuleNames: the names of the modules whose registration table has run in this
// process, however each came in (loaded by name, or linked into the program).
#pragma once

class KROModuleNames {
 public:
  // Records name; true the first time only, when its table is to run. A null name is
  // never recorded and always answers true. Answers true (its table runs again) when
  // memory runs out. Thread-safe.
  static bool Claim(const char* name);
  // Whether a module of that name (not null) has claimed its table. Thread-safe.
  static bool Holds(const char* name);
};
