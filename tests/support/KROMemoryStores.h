// Memory stores (KROZUBMemoryStoreBackend) reached by action URL, the way a configured
// store is: "mem://<n>" names one store for the life of the test program, every backend
// the registry opens for it a share of the same streams.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "KROZUBMemoryStoreBackend.h"
#include "KROZUBStoreBackendRegistry.h"

namespace kro_test {

class MemoryStores {
 public:
  // The action URL of a new, empty memory store; registers the scheme "mem" on first use.
  static std::string NewStore() {
    Table& table = Stores();
    std::lock_guard<std::mutex> lock(table.mutex);
    const std::string url = "mem://store-" + std::to_string(table.stores.size() + 1);
    table.stores.emplace(url, std::make_unique<KROZUBMemoryStoreBackend>());
    return url;
  }

 private:
  struct Table {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<KROZUBMemoryStoreBackend>> stores;
  };

  static Table& Stores() {
    static Table* table = [] {
      auto* made = new Table;  // never destroyed: backends may be opened until the program ends
      KROZUBStoreBackendRegistry::Register(
          "mem", [made](const KROUnicodeString& url, std::unique_ptr<KROZUBStoreBackend>& backend) {
            std::lock_guard<std::mutex> lock(made->mutex);
            const auto found = made->stores.find(url.str());
            return found == made->stores.end() ? E_INVALIDARG : found->second->Share(backend);
          });
      return made;
    }();
    return *table;
  }
};

}  // namespace kro_test
