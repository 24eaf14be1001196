/*
 * Stores a class description and answers kinship by walking the base pointers, which are not owned
 * and must stay valid.
 */
#include "KROMetaClass.h"

#include <cstring>
#include <utility>

KROMetaClass::KROMetaClass(std::string name, int kind, const KROMetaClass* base,
                           std::string extendedClassName, std::string framework,
                           std::size_t objectSize, const IID& classId)
    : _name(std::move(name)),
      _kind(kind),
      _base(base),
      _extended(std::move(extendedClassName)),
      _framework(std::move(framework)),
      _objectSize(objectSize),
      _classId(classId) {}

bool KROMetaClass::IsAKindOf(const char* className) const {
  if (!className) return false;
  // Starts at this class, so a class is a kind of itself; names are compared, not addresses.
  for (const KROMetaClass* meta = this; meta; meta = meta->_base) {
    if (std::strcmp(meta->Name(), className) == 0) return true;
  }
  return false;
}
