// KROVVSUnicodeStringHashtable: text properties by text key (a component's properties).
#pragma once

#include <string>
#include <unordered_map>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROVVSUnicodeStringHashtable {
 public:
  void Put(const KROUnicodeString& key, const KROUnicodeString& value) {
    _values[key.str()] = value.str();
  }
  // S_OK with the value assigned; E_FAIL (value untouched) when the key is absent.
  HRESULT GetString(const KROUnicodeString& key, KROUnicodeString& value) const {
    auto it = _values.find(key.str());
    if (it == _values.end()) return E_FAIL;
    value = KROUnicodeString(it->second);
    return S_OK;
  }
  int Size() const { return static_cast<int>(_values.size()); }

 private:
  std::unordered_map<std::string, std::string> _values;
};
