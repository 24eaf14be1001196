// Helpers for the store tests: digests, test bytes, small tmpfs mounts, an isolated
// settings and data directory.
#pragma once

#include <openssl/evp.h>
#include <sys/mount.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KROMD5.h"
#include "KROTestSupport.h"

namespace kro_store_test {

inline KROMD5 Md5Of(const std::string& bytes) {
  std::array<std::uint8_t, 16> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
  return KROMD5(digest);
}

// Deterministic, poorly compressible bytes.
inline std::string Bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 7;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The names of the entries of a directory (empty when it does not exist).
inline std::set<std::string> Entries(const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A tmpfs of the given options mounted on a fresh directory for the scope. Mounting
// needs privileges a developer's shell may lack: check Mounted() and skip.
class ScopedTmpfs {
 public:
  explicit ScopedTmpfs(const std::string& options) {
    _mounted = ::mount("tmpfs", _dir.str().c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!_mounted) _why = std::strerror(errno);
  }
  ~ScopedTmpfs() {
    if (_mounted) ::umount2(_dir.str().c_str(), MNT_DETACH);
  }
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  bool Mounted() const { return _mounted; }
  const std::string& Why() const { return _why; }
  const std::filesystem::path& path() const { return _dir.path(); }
  // Makes the file system read-only.
  bool RemountReadOnly() {
    return ::mount("tmpfs", _dir.str().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  kro_test::TempDir _dir;
  bool _mounted = false;
  std::string _why;
};

#define KRO_REQUIRE_TMPFS(fs)                                     \
  do {                                                            \
    if (!(fs).Mounted()) {                                        \
      GTEST_SKIP() << "cannot mount a tmpfs here (" << (fs).Why() \
                   << "); run as root to test "                   \
                      "read-only and full stores";                \
    }                                                             \
  } while (false)

// Settings and data directories of the test's own, so no test sees the user's stores.
struct IsolatedStores {
  kro_test::TempDir settings;
  kro_test::TempDir data;
  kro_test::ScopedEnv settingsEnv{"KRO_SETTINGS_DIR", settings.str()};
  kro_test::ScopedEnv dataEnv{"KRO_DATA_DIR", data.str()};
  std::vector<std::pair<std::string, std::string>> configured;  // name, action URL

  // Configures store name at action URL "file://<folder>" in Stores.json (beside the
  // stores configured before) and, unless makeFolder is false, makes its folder, as the
  // owner of a configured store does. Returns the action URL.
  std::string Configure(const std::string& name, const std::filesystem::path& folder,
                        bool makeFolder = true) {
    if (makeFolder) std::filesystem::create_directories(folder);
    return ConfigureUrl(name, "file://" + folder.string());
  }

  // Configures store name at actionUrl (of any registered scheme) in Stores.json, beside
  // the stores configured before. Returns the action URL.
  std::string ConfigureUrl(const std::string& name, const std::string& actionUrl) {
    configured.emplace_back(name, actionUrl);
    std::string text = R"({"stores": [)";
    for (std::size_t i = 0; i < configured.size(); ++i) {
      text += (i ? ", " : "") + std::string(R"({"name": ")") + configured[i].first +
              R"(", "actionUrl": ")" + configured[i].second + R"("})";
    }
    std::ofstream(settings.path() / "Stores.json") << text << "]}";
    return configured.back().second;
  }

  // Writes Stores.json, private to its owner as a file holding secrets must be.
  void WriteStores(const std::string& json,
                   std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_write) const {
    const std::filesystem::path file = settings.path() / "Stores.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << json;
    std::filesystem::permissions(file, mode);
  }
};

}  // namespace kro_store_test
