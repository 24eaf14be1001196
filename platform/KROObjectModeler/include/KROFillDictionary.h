// KROFillDictionary: registration of classes and adaptors in the class dictionary.
#pragma once

#include "KROBaseUnknown.h"
#include "KROMetaClass.h"

class KROFillDictionary {
 public:
  using CreationFn = KROBaseUnknown* (*)();
  // Makes an adaptor for impl with one reference (null on failure).
  using AdaptorFactory = KROBaseUnknown* (*)(KROBaseUnknown* impl, KROBaseUnknown* outer);
  using SecondFn = void (*)();

  // Makes className creatable by name. Returns 1 when registered, 0 when the name was
  // taken already (the first registration stays).
  static int RegisterFunctionCreation(const char* className, CreationFn create);
  // Registers an adaptor factory serving interfaceClass for objects of implClass (or,
  // when implClass is a data extension, for objects of the class it extends).
  // Returns 1 when registered, 0 otherwise.
  static int Register(const KROMetaClass* implClass, const KROMetaClass* interfaceClass,
                      AdaptorFactory factory, SecondFn second, int flag);
};
