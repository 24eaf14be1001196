/*
 * Forwards registration calls to the one KROClassDictionary and turns its bool into 1 or 0, so a
 * null argument also gives 0.
 */
#include "KROFillDictionary.h"

#include "KROClassDictionary.h"

int KROFillDictionary::RegisterFunctionCreation(const char* className, CreationFn create) {
  return KROClassDictionary::Instance().AddCreation(className, create) ? 1 : 0;
}

int KROFillDictionary::Register(const KROMetaClass* implClass, const KROMetaClass* interfaceClass,
                                AdaptorFactory factory, SecondFn, int) {
  return KROClassDictionary::Instance().AddAdaptor(implClass, interfaceClass, factory) ? 1 : 0;
}
