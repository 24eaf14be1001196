// KROFillDictionary: registration of classes and adaptors in the class dictionary.
//
// Plug-ins call these from their registration table while they are being loaded. The
// dictionary is process-wide, built on first use (so static initialisation order does
// not matter) and thread-safe.
#pragma once

#include "KROBaseUnknown.h"
#include "KROMetaClass.h"
#include "KROObjectModeler_export.h"

class KROOBJECTMODELER_EXPORT KROFillDictionary {
 public:
  using CreationFn = KROBaseUnknown* (*)();
  // Makes an adaptor for impl with one reference (null on failure).
  using AdaptorFactory = KROBaseUnknown* (*)(KROBaseUnknown* impl, KROBaseUnknown* outer);
  using SecondFn = void (*)();

  // Makes className creatable by name. Returns 1 when registered, 0 when the name was
  // taken already (the first registration stays).
  static int RegisterFunctionCreation(const char* className, CreationFn create);
  // Registers an adaptor factory serving interfaceClass for objects of implClass and,
  // when implClass is a data extension, also for objects of the class it extends.
  // Returns 1 when registered, 0 otherwise (null argument, or that interface is served
  // for that class already: the first registration stays). second and flag are
  // accepted for the registration tables' sake and not used.
  static int Register(const KROMetaClass* implClass, const KROMetaClass* interfaceClass,
                      AdaptorFactory factory, SecondFn second, int flag);
};
