// KROMetaClassRegistry: every class description of the process, unique per name.
//
// Descriptions are created on first request and never freed, so a pointer to one stays
// valid until the process ends (also while other libraries run their static
// destructors). Adaptor descriptions are kept apart, one per (interface, implementation)
// pair, because they carry their interface's name. All operations take om_guard.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KROMetaClass.h"

class KROMetaClassRegistry {
 public:
  static KROMetaClassRegistry& Instance();

  // The description of that name; created with these values on the first call (classId,
  // when null, is derived from the name). Null for a null name or when out of memory.
  const KROMetaClass* Retrieve(const char* name, int kind, const KROMetaClass* base,
                               const char* extendedClassName, const char* framework,
                               std::size_t objectSize, const IID* classId);
  // The adaptor description serving iid for implementationMeta, created on first call.
  const KROMetaClass* RetrieveAdaptor(const IID& iid, const char* interfaceName,
                                      const KROMetaClass* interfaceMeta,
                                      const KROMetaClass* implementationMeta, int kind);
  // The (non-adaptor) description of that name, or null when none was created.
  const KROMetaClass* Find(const char* name) const;

  // The identifier of a class that has no IID: a fixed function of its name, the same
  // in every process.
  static IID IdentifierFromName(const char* name);

 private:
  KROMetaClassRegistry() = default;

  std::unordered_map<std::string, std::unique_ptr<KROMetaClass>> _byName;
  std::vector<std::unique_ptr<KROMetaClass>> _adaptors;
};
