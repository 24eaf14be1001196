// The connection contract (KROZUBStoreConnectionContract.h) over every kind of
// connection: the in-process one over the local and the memory backend, and the network
// one to a kro-stored the test starts. A new kind joins by adding its factory to the
// instantiation at the end.
#include "KROMemoryStores.h"
#include "KROZUBStoreConnectionContract.h"

namespace kro_connection_contract {

const ConnectionKind kLocal{"InProcessLocal", [](const std::filesystem::path& root) {
                              std::filesystem::create_directories(root / "store");
                              return NewStore{"file://" + (root / "store").string(), nullptr};
                            }};
const ConnectionKind kMemory{"InProcessMemory", [](const std::filesystem::path&) {
                               return NewStore{kro_test::MemoryStores::NewStore(), nullptr};
                             }};

const ConnectionKind kHttp{
    "Http", [](const std::filesystem::path& root) {
      std::filesystem::create_directories(root / "store");
      return ServeByKroStored(root, {{"backend", "file://" + (root / "store").string()}});
    }};

}  // namespace kro_connection_contract

KRO_CONNECTION_CONTRACT_SUITE(testing::Values(kLocal, kMemory, kHttp));
