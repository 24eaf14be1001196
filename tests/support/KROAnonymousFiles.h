// Whether the file system under the tests' temporary folders makes anonymous files
// (KROFileSystem::CreateAnonymous); where it does not, the writers fall back to named
// temporaries and tests of the anonymous form have nothing to see.
#pragma once

#include "KROFileDescriptor.h"
#include "KROFileSystem.h"
#include "KROTestSupport.h"

namespace kro_test {

inline bool AnonymousFilesOffered() {
  const TempDir dir;
  KROFileDescriptor file;
  return KROFileSystem::CreateAnonymous(dir.str(), {}, file) == S_OK;
}

}  // namespace kro_test
