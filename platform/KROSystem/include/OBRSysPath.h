// OBRSysPath: a file-system path held as the framework's text (either separator).
#pragma once

#include <string>

#include "KROSystem_export.h"
#include "KROUnicodeString.h"

class KROSYSTEM_EXPORT OBRSysPath {
 public:
  OBRSysPath() = default;
  explicit OBRSysPath(const KROUnicodeString& path) : _path(path) {}
  void Set(const KROUnicodeString& path) { _path = path; }
  const KROUnicodeString& Text() const { return _path; }
  // The path as the local file system takes it ("\" replaced by "/").
  std::string Native() const;

 private:
  KROUnicodeString _path;
};
