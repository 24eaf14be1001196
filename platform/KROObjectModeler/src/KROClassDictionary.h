// KROClassDictionary: the process-wide class dictionary behind KROFillDictionary.
//
// Holds the creation function of every class creatable by name and the adaptor
// factories per (class, interface). Plug-ins fill it during their static initialisation,
// so it is built on first use and never destroyed. Thread-safe; no lock is held while
// a creation function or a factory runs.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "KROFillDictionary.h"

class KROClassDictionary {
 public:
  static KROClassDictionary& Instance();

  // False when the name is taken already (the first registration stays) or out of memory.
  bool AddCreation(const char* className, KROFillDictionary::CreationFn create);
  KROFillDictionary::CreationFn FindCreation(const char* className) const;

  // Serves interfaceClass for objects of implClass, and, when implClass is a data
  // extension, for objects of the class it extends. False when both places already had
  // a factory for that interface.
  bool AddAdaptor(const KROMetaClass* implClass, const KROMetaClass* interfaceClass,
                  KROFillDictionary::AdaptorFactory factory);
  // The factory serving iid for objectClass or the nearest of its bases, or null.
  KROFillDictionary::AdaptorFactory FindAdaptor(const KROMetaClass* objectClass,
                                                const IID& iid) const;

 private:
  struct AdaptorEntry {
    IID iid;
    KROFillDictionary::AdaptorFactory factory;
  };

  KROClassDictionary() = default;
  // Called with _mutex held.
  bool AddAdaptorFor(const std::string& className, const IID& iid,
                     KROFillDictionary::AdaptorFactory factory);

  mutable std::mutex _mutex;
  std::unordered_map<std::string, KROFillDictionary::CreationFn> _creations;
  std::unordered_map<std::string, std::vector<AdaptorEntry>> _adaptors;
};
