// KROVVSSoftComponentRegistry: which soft component serves which URL scheme.
//
// Holds one reference on each registered component's KROIVVSVaultAccess and maps its
// schemes to it; the first component to register a scheme keeps it. Also keeps the
// reason of the latest registration problem. Thread-safe: every operation takes the
// registry's mutex, and no component is called while it is held (references are
// dropped after the mutex is released).
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "KROIVVSInterfaces.h"
#include "KROTypes.h"

class KROVVSSoftComponentRegistry {
 public:
  KROVVSSoftComponentRegistry() = default;
  KROVVSSoftComponentRegistry(const KROVVSSoftComponentRegistry&) = delete;
  KROVVSSoftComponentRegistry& operator=(const KROVVSSoftComponentRegistry&) = delete;
  ~KROVVSSoftComponentRegistry();

  // Maps each scheme that no component serves yet to access, and keeps one reference on
  // access when at least one was mapped. taken receives (appended) the schemes that stay
  // with an earlier component. S_OK when every scheme was mapped, S_FALSE otherwise;
  // E_INVALIDARG for a null access; E_OUTOFMEMORY with nothing changed.
  HRESULT Add(KROIVVSVaultAccess* access, const std::vector<std::string>& schemes,
              std::vector<std::string>& taken);
  // The component serving scheme with one added reference (the caller releases it), or
  // null when none does.
  KROIVVSVaultAccess* Find(const std::string& scheme) const;
  // Forgets every scheme and the last error, and releases the components.
  void Clear();

  void SetLastError(const std::string& reason);
  std::string LastError() const;

 private:
  mutable std::mutex _mutex;
  std::unordered_map<std::string, KROIVVSVaultAccess*> _schemes;
  std::vector<KROIVVSVaultAccess*> _components;
  std::string _lastError;
};
