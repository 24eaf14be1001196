/*
 * Maps URL schemes to the soft components that serve them, under one mutex. The pointers in
 * _schemes are borrowed; the references belong to _components, which gains one entry for each Add
 * that mapped a new scheme. Clear empties both together, so no scheme outlives the reference
 * behind it.
 */
#include "KROVVSSoftComponentRegistry.h"

#include <new>
#include <utility>

#include "KROExceptionResult.h"

KROVVSSoftComponentRegistry::~KROVVSSoftComponentRegistry() { Clear(); }

HRESULT KROVVSSoftComponentRegistry::Add(KROIVVSVaultAccess* access,
                                         const std::vector<std::string>& schemes,
                                         std::vector<std::string>& taken) {
  if (access == nullptr) return E_INVALIDARG;
  std::vector<std::string> refused;
  std::vector<std::string> added;
  try {
    std::lock_guard<std::mutex> lock(_mutex);
    _components.reserve(_components.size() + 1);
    try {
      for (const std::string& scheme : schemes) {
        const auto [it, inserted] = _schemes.emplace(scheme, access);
        if (inserted) {
          // A scheme already mapped to this same component counts as neither added nor refused:
          // for "a", "a", "b" with "b" served by another, added is "a", refused is "b" and the
          // result is S_FALSE.
          added.push_back(scheme);
        } else if (it->second != access) {
          refused.push_back(scheme);
        }
      }
    } catch (...) {
      // No reference has been taken yet, so entries left behind could point to a destroyed
      // component.
      for (const std::string& scheme : added) _schemes.erase(scheme);
      throw;
    }
    if (!added.empty()) {
      access->AddRef();
      _components.push_back(access);  // capacity reserved above: cannot throw
    }
    taken.insert(taken.end(), refused.begin(), refused.end());
  } catch (...) {
    return KROResultFromCaughtException();
  }
  return refused.empty() ? S_OK : S_FALSE;
}

KROIVVSVaultAccess* KROVVSSoftComponentRegistry::Find(const std::string& scheme) const {
  std::lock_guard<std::mutex> lock(_mutex);
  const auto it = _schemes.find(scheme);
  if (it == _schemes.end()) return nullptr;
  // Taken under the mutex, so that a Clear on another thread cannot release the component between
  // the lookup and this reference.
  it->second->AddRef();
  return it->second;
}

void KROVVSSoftComponentRegistry::Clear() {
  std::vector<KROIVVSVaultAccess*> components;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _schemes.clear();
    _lastError.clear();
    // The swap leaves _components empty, so each reference is released once even if Clear runs
    // again.
    components.swap(_components);
  }
  // Outside the mutex: a component's destructor may call the manager back.
  for (KROIVVSVaultAccess* access : components) access->Release();
}

void KROVVSSoftComponentRegistry::SetLastError(const std::string& reason) {
  std::lock_guard<std::mutex> lock(_mutex);
  try {
    _lastError = reason;
  } catch (const std::bad_alloc&) {
    // When the text cannot be copied, an empty one replaces it rather than the reason of an
    // earlier problem.
    _lastError.clear();
  }
}

std::string KROVVSSoftComponentRegistry::LastError() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _lastError;
}
