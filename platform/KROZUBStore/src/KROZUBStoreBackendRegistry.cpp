/*
 * Finds the factory for a URL's scheme and has it open the backend. Register and Open share one
 * process-wide table and take its mutex for each access. A scheme, once registered, is neither
 * replaced nor removed here.
 */
#include "KROZUBStoreBackendRegistry.h"

#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "KROExceptionResult.h"
#include "KROUrlScheme.h"
#include "KROZUBLocalStoreBackend.h"

namespace {

struct Table {
  std::mutex mutex;
  std::map<std::string, KROZUBStoreBackendFactory, std::less<>> factories;
};

// Built on first use, with the backends the library itself serves, so that no caller
// has to register them and no static initialisation order matters.
Table& Registered() {
  // The language runs this initialiser once even when several threads arrive together, so filling
  // the table needs no lock.
  static Table* table = [] {
    auto* built = new Table;  // never destroyed: backends may be opened until the process ends
    built->factories.emplace("file", &KROZUBLocalStoreBackend::FromActionUrl);
    return built;
  }();
  return *table;
}

}  // namespace

HRESULT KROZUBStoreBackendRegistry::Register(std::string_view scheme,
                                             KROZUBStoreBackendFactory factory) {
  if (!KROIsUrlScheme(scheme) || !factory) return E_INVALIDARG;
  return KROGuard([&] {
    Table& table = Registered();
    std::lock_guard<std::mutex> lock(table.mutex);
    // emplace keeps an existing entry, so registering a scheme twice, or registering "file", gives
    // E_INVALIDARG.
    return table.factories.emplace(std::string(scheme), std::move(factory)).second ? S_OK
                                                                                   : E_INVALIDARG;
  });
}

HRESULT KROZUBStoreBackendRegistry::Open(const KROUnicodeString& actionUrl,
                                         std::unique_ptr<KROZUBStoreBackend>& backend) {
  backend.reset();
  const std::string_view scheme = KROUrlScheme(actionUrl.view());
  if (scheme.empty()) return E_INVALIDARG;
  try {
    KROZUBStoreBackendFactory factory;
    {
      Table& table = Registered();
      std::lock_guard<std::mutex> lock(table.mutex);
      const auto found = table.factories.find(scheme);
      if (found == table.factories.end()) return E_INVALIDARG;
      // Copied so that the factory runs outside the lock: a slow one holds up no other caller, and
      // one that uses the registry itself does not deadlock.
      factory = found->second;
    }
    const HRESULT hr = factory(actionUrl, backend);
    // Only S_OK together with a backend counts: S_FALSE, or S_OK with a null backend, becomes
    // E_INVALIDARG.
    if (hr != S_OK || !backend) {
      backend.reset();
      return hr == E_OUTOFMEMORY ? hr : E_INVALIDARG;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    backend.reset();
    return E_OUTOFMEMORY;
  }
}
