// KROBaseUnknownExtensions: the data extensions attached to one object.
//
// Each entry owns one reference on its extension; the owning object releases them when
// it is destroyed. Access is serialised by ExtensionsGuard().
#pragma once

#include <mutex>
#include <utility>
#include <vector>

class KROBaseUnknown;
class KROMetaClass;

struct KROBaseUnknownExtensions {
  // The attached extension of that class, or null.
  KROBaseUnknown* Find(const KROMetaClass* extensionClass) const {
    for (const auto& [meta, extension] : attached) {
      if (meta == extensionClass) return extension;
    }
    return nullptr;
  }

  std::vector<std::pair<const KROMetaClass*, KROBaseUnknown*>> attached;
};

std::mutex& ExtensionsGuard();
