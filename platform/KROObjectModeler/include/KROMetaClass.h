// KROMetaClass: a class description of the object modeler.
//
// Descriptions are created once per process (see obr::internal) and never freed.
#pragma once

#include <cstddef>
#include <string>

#include "KROObjectModeler_export.h"
#include "KROTypes.h"

class KROOBJECTMODELER_EXPORT KROMetaClass {
 public:
  enum Kind : int {
    Implementation = 1,
    Interface = 2,
    DataExtension = 3,
    Adaptor = 6,
  };

  KROMetaClass(std::string name, int kind, const KROMetaClass* base, std::string extendedClassName,
               std::string framework, std::size_t objectSize, const IID& classId);

  const char* Name() const { return _name.c_str(); }
  int GetKind() const { return _kind; }
  const KROMetaClass* GetBase() const { return _base; }
  // The class a data extension extends; "KROnull" when none.
  const char* ExtendedClassName() const { return _extended.c_str(); }
  const char* Framework() const { return _framework.c_str(); }
  std::size_t ObjectSize() const { return _objectSize; }
  // The identifier held by the description: the IID for an interface or adaptor class,
  // a name-derived identifier for the others.
  const IID& ClassId() const { return _classId; }

  // For an adaptor class: the interface it serves and the implementation it adapts.
  const KROMetaClass* InterfaceMeta() const { return _interfaceMeta; }
  const KROMetaClass* ImplementationMeta() const { return _implementationMeta; }
  void SetAdaptorTargets(const KROMetaClass* interfaceMeta, const KROMetaClass* implMeta) {
    _interfaceMeta = interfaceMeta;
    _implementationMeta = implMeta;
  }

  // Whether this class is, or derives from, the named class.
  bool IsAKindOf(const char* className) const;

 private:
  std::string _name;
  int _kind;
  const KROMetaClass* _base;
  std::string _extended;
  std::string _framework;
  std::size_t _objectSize;
  IID _classId;
  const KROMetaClass* _interfaceMeta = nullptr;
  const KROMetaClass* _implementationMeta = nullptr;
};
