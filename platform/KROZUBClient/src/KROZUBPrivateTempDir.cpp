/*
 * Makes a uniquely named folder under the temporary directory and deletes it on destruction. _path
 * is set only once the folder exists, so after a failed Create the destructor has nothing to do.
 */
#include "KROZUBPrivateTempDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "KROErrnoResult.h"
#include "KROExceptionResult.h"
#include "KROTempName.h"
#include "KROTempRegistry.h"
#include "KROTempSweep.h"

namespace {
constexpr const char* kPrefix = "kro-zub-checkout-";
}  // namespace

KROZUBPrivateTempDir::~KROZUBPrivateTempDir() {
  if (_path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(_path, ignored);
  // Deregistered last, so an interruption during the removal still finds the folder registered.
  KROTempRegistry::Remove(_path);
}

HRESULT KROZUBPrivateTempDir::Create(std::string& error) {
  const char* base = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both give /tmp.
  const std::string parent = (base && *base) ? base : "/tmp";
  try {
    KROTempSweep::SweepOnce(parent, kPrefix);
    const std::string path = parent + "/" + KROTempName::Make(kPrefix);
    // A fresh name: mkdir refuses an existing entry; 0700 keeps the archives private.
    if (!KROTempRegistry::CreateFolder(path, 0700)) {
      // Saved first, because building the message may change errno.
      const int e = errno;
      error = "cannot create a private temporary folder " + path + ": " + std::strerror(e);
      return KROResultFromErrno(e);
    }
    _path = path;
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
