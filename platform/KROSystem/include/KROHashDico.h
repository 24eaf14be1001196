// KROHashDico: a dictionary from text keys to untyped pointers. It does not own the
// values; their owner keeps them alive while the dictionary is used.
#pragma once

#include <string>
#include <unordered_map>

#include "KROSystem_export.h"

class KROSYSTEM_EXPORT KROHashDico {
 public:
  explicit KROHashDico(int initialSize = 10) { _map.reserve(initialSize > 0 ? initialSize : 0); }

  // Inserts or replaces.
  void Insert(const char* key, void* value) { _map[key] = value; }
  // The value of the key, or null.
  void* Locate(const char* key) const {
    auto it = _map.find(key);
    return it == _map.end() ? nullptr : it->second;
  }
  int Size() const { return static_cast<int>(_map.size()); }

 private:
  std::unordered_map<std::string, void*> _map;
};
