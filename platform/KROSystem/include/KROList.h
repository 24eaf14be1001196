// Lists of the system framework, indexed from 1.
//
// KROListVal<T> holds values. KROListPtr<T> holds pointers and does not own what they
// point to: whoever appends a pointer frees it. Index 1 is the first entry; an index
// outside 1..Size() is a caller error and stops the process through KROFatalError.
#pragma once

#include <vector>

#include "KROFatalError.h"

template <typename T>
class KROListVal {
 public:
  KROListVal() = default;
  // An empty list with room for capacity entries.
  explicit KROListVal(int capacity) { _items.reserve(capacity > 0 ? capacity : 0); }

  int Size() const { return static_cast<int>(_items.size()); }
  void Append(const T& value) { _items.push_back(value); }
  void Append(T&& value) { _items.push_back(std::move(value)); }
  void RemoveAll() { _items.clear(); }
  // Makes the list hold exactly n entries, default-constructing new ones.
  void Resize(int n) { _items.resize(n > 0 ? n : 0); }

  T& operator[](int index) { return _items[Check(index)]; }
  const T& operator[](int index) const { return _items[Check(index)]; }

 private:
  std::size_t Check(int index) const {
    if (index < 1 || index > Size()) KROFatalError("KROListVal index out of range");
    return static_cast<std::size_t>(index - 1);
  }
  std::vector<T> _items;
};

template <typename T>
class KROListPtr {
 public:
  KROListPtr() = default;
  explicit KROListPtr(int capacity) { _items.reserve(capacity > 0 ? capacity : 0); }

  int Size() const { return static_cast<int>(_items.size()); }
  void Append(T* item) { _items.push_back(item); }
  void RemoveAll() { _items.clear(); }

  T* operator[](int index) const {
    if (index < 1 || index > Size()) KROFatalError("KROListPtr index out of range");
    return _items[static_cast<std::size_t>(index - 1)];
  }

 private:
  std::vector<T*> _items;
};
