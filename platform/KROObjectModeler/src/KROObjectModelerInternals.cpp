// The guard and the class-description primitives of obr::internal.
#include "KROObjectModelerInternals.h"

#include "KROMetaClassRegistry.h"

namespace obr::internal {

// Recursive, so a thread that already holds the guard can take it again, for example when one
// description is requested while another is being made.
std::recursive_mutex& om_guard() {
  // Never destroyed: descriptions may be asked for from static destructors.
  static std::recursive_mutex* guard = new std::recursive_mutex();
  return *guard;
}

// Passes a null classId, which makes the registry derive the identifier from the name if this call
// creates the description.
const KROMetaClass* fct_RetrieveMetaObject(const char* name, int kind, const KROMetaClass* base,
                                           const char* extendedClassName, const char* framework,
                                           std::size_t objectSize) {
  return KROMetaClassRegistry::Instance().Retrieve(name, kind, base, extendedClassName, framework,
                                                   objectSize, nullptr);
}

// For classes that have their own IID. As in the other overload, the values count only on the call
// that creates the description; a later call with the same name gets the existing one, whatever it
// passes.
const KROMetaClass* fct_RetrieveMetaObject(const char* name, int kind, const KROMetaClass* base,
                                           const char* extendedClassName, const char* framework,
                                           std::size_t objectSize, const IID& classId) {
  return KROMetaClassRegistry::Instance().Retrieve(name, kind, base, extendedClassName, framework,
                                                   objectSize, &classId);
}

// Goes to the registry's separate adaptor store, because an adaptor carries its interface's name
// and would otherwise collide with the interface's own description.
const KROMetaClass* Tie_InitMetaObject(const IID& iid, const char* interfaceName,
                                       const KROMetaClass* interfaceMeta,
                                       const KROMetaClass* implementationMeta, int kind) {
  return KROMetaClassRegistry::Instance().RetrieveAdaptor(iid, interfaceName, interfaceMeta,
                                                          implementationMeta, kind);
}

}  // namespace obr::internal
