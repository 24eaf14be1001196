/*
 * Keeps two tables under one mutex: creation functions by class name, and lists of adaptor
 * factories by class name and IID. Lookups hand back plain function pointers after the lock is
 * released, so the caller runs them unlocked and they may call the dictionary again. Exceptions,
 * such as a failed allocation, end as false or null.
 */
#include "KROClassDictionary.h"

#include <cstring>

KROClassDictionary& KROClassDictionary::Instance() {
  // Never destroyed: plug-ins may still query it from their static destructors.
  static KROClassDictionary* dictionary = new KROClassDictionary();
  return *dictionary;
}

bool KROClassDictionary::AddCreation(const char* className, KROFillDictionary::CreationFn create) {
  if (!className || !create) return false;
  std::lock_guard<std::mutex> lock(_mutex);
  try {
    // emplace leaves an existing entry untouched and reports false in second.
    return _creations.emplace(className, create).second;
  } catch (...) {
    return false;
  }
}

KROFillDictionary::CreationFn KROClassDictionary::FindCreation(const char* className) const {
  if (!className) return nullptr;
  std::lock_guard<std::mutex> lock(_mutex);
  try {
    auto it = _creations.find(className);
    return it == _creations.end() ? nullptr : it->second;
  } catch (...) {
    return nullptr;
  }
}

bool KROClassDictionary::AddAdaptorFor(const std::string& className, const IID& iid,
                                       KROFillDictionary::AdaptorFactory factory) {
  std::vector<AdaptorEntry>& entries = _adaptors[className];
  for (const AdaptorEntry& entry : entries) {
    // Only the IID is compared, so a different factory for the same interface is refused too.
    if (entry.iid == iid) return false;
  }
  entries.push_back({iid, factory});
  return true;
}

bool KROClassDictionary::AddAdaptor(const KROMetaClass* implClass,
                                    const KROMetaClass* interfaceClass,
                                    KROFillDictionary::AdaptorFactory factory) {
  if (!implClass || !interfaceClass || !factory) return false;
  const IID& iid = interfaceClass->ClassId();
  std::lock_guard<std::mutex> lock(_mutex);
  try {
    bool added = AddAdaptorFor(implClass->Name(), iid, factory);
    if (implClass->GetKind() == KROMetaClass::DataExtension &&
        std::strcmp(implClass->ExtendedClassName(), "KROnull") != 0) {
      // The call stands before added so that || cannot skip it. If the extension's own entry was
      // new but the extended class already had one, the result is still true.
      added = AddAdaptorFor(implClass->ExtendedClassName(), iid, factory) || added;
    }
    return added;
  } catch (...) {
    return false;
  }
}

KROFillDictionary::AdaptorFactory KROClassDictionary::FindAdaptor(const KROMetaClass* objectClass,
                                                                  const IID& iid) const {
  std::lock_guard<std::mutex> lock(_mutex);
  try {
    for (const KROMetaClass* meta = objectClass; meta; meta = meta->GetBase()) {
      auto it = _adaptors.find(meta->Name());
      // A class without entries, or whose entries lack iid, passes the search to its base; if both
      // a class and its base serve iid, the class's factory wins.
      if (it == _adaptors.end()) continue;
      for (const AdaptorEntry& entry : it->second) {
        if (entry.iid == iid) return entry.factory;
      }
    }
  } catch (...) {
  }
  return nullptr;
}
