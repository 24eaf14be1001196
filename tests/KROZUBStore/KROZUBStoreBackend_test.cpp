// The backend contract (KROZUBStoreBackendContract.h) over the local, memory and wrapped
// local backends. A new backend joins by adding its factory to the instantiation at the end.
#include "KROZUBLocalStoreBackend.h"
#include "KROZUBStoreBackendContract.h"
#include "KROZUBStoreBackendWrapper.h"

namespace kro_backend_contract {

std::vector<std::string> LocalLeftovers(const std::filesystem::path& root) {
  std::vector<std::string> found;
  for (const auto& dir : {root / "store", root / "store" / ".meta"}) {
    for (const std::string& name : kro_store_test::Entries(dir)) {
      if (name.rfind(".tmp-", 0) == 0) found.push_back(name);
    }
  }
  return found;
}

void LoseLocalRecord(const std::filesystem::path& root, const std::string& name) {
  std::filesystem::remove(root / "store" / ".meta" / (name + ".json"));
}

const BackendFactory kLocal{
    "Local",
    [](const std::filesystem::path& root) -> std::unique_ptr<KROZUBStoreBackend> {
      std::filesystem::create_directories(root / "store");  // made by the store's owner
      return std::make_unique<KROZUBLocalStoreBackend>((root / "store").string());
    },
    LocalLeftovers, LoseLocalRecord};

const BackendFactory kMemory{
    "Memory",
    [](const std::filesystem::path&) -> std::unique_ptr<KROZUBStoreBackend> {
      return std::make_unique<KROZUBMemoryStoreBackend>();
    },
    [](const std::filesystem::path&) { return std::vector<std::string>(); }, nullptr};

// A wrapper that overrides nothing must be the store it wraps.
const BackendFactory kWrappedLocal{
    "WrappedLocal",
    [](const std::filesystem::path& root) -> std::unique_ptr<KROZUBStoreBackend> {
      return std::make_unique<KROZUBStoreBackendWrapper>(kLocal.make(root));
    },
    LocalLeftovers, LoseLocalRecord};

}  // namespace kro_backend_contract

KRO_BACKEND_CONTRACT_SUITES(testing::Values(kLocal, kMemory, kWrappedLocal));
