/*
 * Derives the file URL of a store kept under the user's data directory from the environment, where
 * a variable set to an empty text counts as unset.
 */
#include "KROZUBEmbeddedStores.h"

#include <cstdlib>

namespace {
const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}
}  // namespace

std::string KROZUBEmbeddedStores::DataDirectory() {
  if (const char* dir = NonEmptyEnv("KRO_DATA_DIR")) return dir;
  if (const char* dir = NonEmptyEnv("XDG_DATA_HOME")) return std::string(dir) + "/kro";
  if (const char* dir = NonEmptyEnv("HOME")) return std::string(dir) + "/.local/share/kro";
  return {};
}

std::string KROZUBEmbeddedStores::ActionUrl(const std::string& storeName) {
  const std::string data = DataDirectory();
  if (data.empty() || data.front() != '/') return {};
  return "file://" + data + "/stores/" + storeName;
}
