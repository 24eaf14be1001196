// KROOmxMap<K, V>: a hash map of the collections library.
#pragma once

#include <unordered_map>

template <typename K, typename V>
class KROOmxMap {
 public:
  // Inserts without replacing. True when inserted, false when the key was present.
  bool Insert(const K& key, const V& value) { return _map.emplace(key, value).second; }
  // The value of the key, or null.
  V* Locate(const K& key) {
    auto it = _map.find(key);
    return it == _map.end() ? nullptr : &it->second;
  }
  // Removes the key; true when an entry was removed.
  bool Remove(const K& key) { return _map.erase(key) > 0; }
  int Size() const { return static_cast<int>(_map.size()); }
  void RemoveAll() { _map.clear(); }

  auto begin() { return _map.begin(); }
  auto end() { return _map.end(); }

 private:
  std::unordered_map<K, V> _map;
};
