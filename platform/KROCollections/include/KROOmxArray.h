// KROOmxArray<T>: a growable array of values, indexed from 1.
#pragma once

#include <vector>

#include "KROFatalError.h"

// Entries sit in a std::vector, whose positions start at 0, while callers count from 1. Both
// operator[] go through Check, which bounds and shifts the index; begin and end bypass it and give
// read-only access.
template <typename T>
class KROOmxArray {
 public:
  KROOmxArray() = default;
  explicit KROOmxArray(int capacity) { _items.reserve(capacity > 0 ? capacity : 0); }

  int Size() const { return static_cast<int>(_items.size()); }
  bool IsEmpty() const { return _items.empty(); }
  void Append(const T& value) { _items.push_back(value); }
  void Append(T&& value) { _items.push_back(std::move(value)); }
  void Append(const KROOmxArray& other) {
    _items.insert(_items.end(), other._items.begin(), other._items.end());
  }
  void RemoveAll() { _items.clear(); }
  // A negative n counts as 0, because the vector's unsigned size would turn it into a huge number.
  void Resize(int n) { _items.resize(n > 0 ? n : 0); }

  // Index 1 is the first entry; outside 1..Size() the process stops (KROFatalError).
  T& operator[](int index) { return _items[Check(index)]; }
  const T& operator[](int index) const { return _items[Check(index)]; }

  auto begin() const { return _items.begin(); }
  auto end() const { return _items.end(); }

  friend bool operator==(const KROOmxArray& a, const KROOmxArray& b) {
    return a._items == b._items;
  }

 private:
  // With three entries, index 3 gives position 2, while 0 and 4 stop the process.
  std::size_t Check(int index) const {
    if (index < 1 || index > Size()) KROFatalError("KROOmxArray index out of range");
    return static_cast<std::size_t>(index - 1);
  }
  std::vector<T> _items;
};
