#include "KROPLMxStoreCatalog.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <set>

#include "KROSettingRepository.h"
#include "KROZUBStoreSecrets.h"
#include "KROZUBStoreService.h"

namespace {
using Digest = std::array<unsigned char, 16>;

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// MD5(name "\n" body); all zero when the digest is unavailable, which still gives every
// process the same (if unspread) answer.
Digest Score(const KROUnicodeString& name, const KROUnicodeString& body) {
  Digest digest{};
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), name.view().data(), name.view().size()) != 1 ||
      EVP_DigestUpdate(context.get(), "\n", 1) != 1 ||
      EVP_DigestUpdate(context.get(), body.view().data(), body.view().size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    digest.fill(0);
  }
  return digest;
}

HRESULT Invalid(KROUnicodeString& error, const std::string& file, const std::string& why) {
  error = KROUnicodeString("invalid store configuration " + file + ": " + why);
  return E_FAIL;
}

// Makes the folder (and the missing ones above it) private to this user: 0700 whatever
// the umask. Folders that exist are left as they are.
bool MakePrivateFolders(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0 || !MakePrivateFolders(path.substr(0, slash))) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

HRESULT Embedded(std::vector<KROPLMxStore>& stores, KROUnicodeString& error) {
  const std::string data = KROZUBStoreSecrets::DataDirectory();
  if (data.empty() || data.front() != '/') {
    error = KROUnicodeString(
        "no stores are configured and there is no absolute data directory for the embedded "
        "stores (set KRO_DATA_DIR)");
    return E_FAIL;
  }
  std::vector<KROPLMxStore> result;
  for (const bool largeFile : {false, true}) {
    KROPLMxStore store;
    store.name = largeFile ? KROZUBStoreSecrets::kEmbeddedLargeFileStore : KROZUBStoreSecrets::kEmbeddedStore;
    store.actionUrl = KROUnicodeString(KROZUBStoreSecrets::EmbeddedActionUrl(store.name.str()));
    store.largeFile = largeFile;
    store.embedded = true;
    // The embedded stores are the only ones made on first use: they live in our own data
    // folder. A configured store's folder is its owner's to make (the store refuses to).
    const std::string folder = data + "/stores/" + store.name.str();
    std::unique_ptr<KROZUBStoreService> service;
    if (FAILED(KROZUBStoreService::Open(store.actionUrl, service)) || !MakePrivateFolders(folder)) {
      error = KROUnicodeString("the data directory " + data + " cannot hold the embedded stores");
      return E_FAIL;
    }
    result.push_back(std::move(store));
  }
  stores = std::move(result);
  return S_OK;
}

HRESULT Configured(const nlohmann::json& list, const std::string& file,
                   std::vector<KROPLMxStore>& stores, KROUnicodeString& error) {
  if (!list.is_array() || list.empty()) return Invalid(error, file, "\"stores\" must be a non-empty array");
  std::vector<KROPLMxStore> result;
  std::set<std::string> names;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const nlohmann::json& entry = list[i];
    const std::string where = "store entry " + std::to_string(i + 1);
    if (!entry.is_object()) return Invalid(error, file, where + " is not an object");
    const auto name = entry.find("name");
    const auto url = entry.find("actionUrl");
    const auto kind = entry.find("kind");
    const auto secret = entry.find("secret");
    if (name == entry.end() || !name->is_string() ||
        !KROZUBStoreSecrets::IsValidStoreName(KROUnicodeString(name->get<std::string>()))) {
      return Invalid(error, file,
                     where + " needs a \"name\" of 1 to 64 letters, digits, '-', '.', '_' (not first '.')");
    }
    KROPLMxStore store;
    store.name = KROUnicodeString(name->get<std::string>());
    const std::string label = where + " (" + store.name.str() + ")";
    if (!names.insert(store.name.str()).second) return Invalid(error, file, label + " repeats a name");
    if (url == entry.end() || !url->is_string()) return Invalid(error, file, label + " needs an \"actionUrl\"");
    store.actionUrl = KROUnicodeString(url->get<std::string>());
    std::unique_ptr<KROZUBStoreService> service;
    if (FAILED(KROZUBStoreService::Open(store.actionUrl, service))) {
      return Invalid(error, file,
                     label + " has an action URL no store serves (use file:///absolute/dir)");
    }
    if (kind != entry.end()) {
      if (!kind->is_string() || (*kind != "ordinary" && *kind != "largefile")) {
        return Invalid(error, file, label + " has a \"kind\" other than \"ordinary\" or \"largefile\"");
      }
      store.largeFile = *kind == "largefile";
    }
    if (secret != entry.end() && !secret->is_string()) {
      return Invalid(error, file, label + " has a \"secret\" that is not a text");
    }
    result.push_back(std::move(store));
  }
  stores = std::move(result);
  return S_OK;
}
}  // namespace

HRESULT KROPLMxStoreCatalog::Load(std::vector<KROPLMxStore>& stores, KROUnicodeString& error) {
  try {
    const std::string dir = KROSettingRepository::SettingsDirectory();
    if (dir.empty()) return Embedded(stores, error);
    const std::string file = dir + "/Stores.json";
    std::error_code missing;
    if (!std::filesystem::exists(file, missing) && !missing) return Embedded(stores, error);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      error = KROUnicodeString("cannot read the store configuration " + file);
      return E_FAIL;
    }
    // A file that does not parse is an error, not an absent configuration: falling back
    // to the embedded stores would put uploads where nobody looks for them.
    const nlohmann::json settings = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (settings.is_discarded() || !settings.is_object()) {
      return Invalid(error, file, "not a JSON object");
    }
    const auto list = settings.find("stores");
    if (list == settings.end()) return Embedded(stores, error);
    return Configured(*list, file, stores, error);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    error = KROUnicodeString("invalid store configuration");
    return E_FAIL;
  }
}

bool KROPLMxStoreCatalog::IsLargeFileUrl(const KROVVSUrl& url) {
  return std::strcmp(url.GetProtocol().ConvertToChar(), "largefile") == 0 ||
         url.GetBody().SearchSubString("LFInfo(") >= 0;
}

HRESULT KROPLMxStoreCatalog::StoreOf(const std::vector<KROPLMxStore>& stores, const KROVVSUrl& url,
                                     const KROPLMxStore*& store) {
  return StoreOf(stores, url, IsLargeFileUrl(url), store);
}

HRESULT KROPLMxStoreCatalog::StoreOf(const std::vector<KROPLMxStore>& stores, const KROVVSUrl& url,
                                     bool largeFile, const KROPLMxStore*& store) {
  const KROPLMxStore* best = nullptr;
  Digest bestScore{};
  for (const KROPLMxStore& candidate : stores) {
    if (candidate.largeFile != largeFile) continue;
    const Digest score = Score(candidate.name, url.GetBody());
    if (best == nullptr || score > bestScore || (score == bestScore && candidate.name < best->name)) {
      best = &candidate;
      bestScore = score;
    }
  }
  if (best == nullptr) return E_FAIL;
  store = best;
  return S_OK;
}
