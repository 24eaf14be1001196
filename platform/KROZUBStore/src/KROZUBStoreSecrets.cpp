#include "KROZUBStoreSecrets.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "KROAtomicFile.h"
#include "KROExceptionResult.h"
#include "KROFileDescriptor.h"
#include "KROFileSystem.h"
#include "KROHex.h"
#include "KROOmxLog.h"
#include "KROZUBEmbeddedStores.h"
#include "KROZUBStoreSettings.h"

namespace {
constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kMaxKeyFile = 4096;
constexpr int kMaxStoreName = 64;

const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The "secret" of the store's entry in Stores.json: S_OK with it, S_FALSE when the file
// gives none, E_FAIL when the file is invalid or refused (KROZUBStoreSettings logs why).
HRESULT SettingsSecret(const std::string& store, std::string& secret) {
  KROZUBStoreSettings settings;
  std::string problem;
  const HRESULT hr = KROZUBStoreSettings::Read(settings, problem);
  if (FAILED(hr)) return hr;
  for (KROZUBStoreSettings::Store& entry : settings.stores) {
    if (entry.name != store) continue;
    if (entry.secret.empty()) return S_FALSE;
    secret = std::move(entry.secret);
    return S_OK;
  }
  return S_FALSE;
}

}  // namespace

HRESULT KROZUBStoreSecrets::ReadKeyFile(const std::string& path, std::string& secret) {
  KROFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.IsOpen()) return errno == ENOENT ? STG_E_FILENOTFOUND : E_FAIL;
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    // Said once here, since every ticket of the store now fails; the path is no secret.
    const std::string text = "the store key file " + path +
                             " is refused: it must be a regular file of this user that no one "
                             "else can read or write (chmod 600)";
    KROOmx::LogError(1, __FILE__, __LINE__, "ZUBKEY", text.c_str());
    return E_FAIL;
  }
  std::string text(kMaxKeyFile, '\0');
  std::size_t length = 0;
  for (;;) {
    std::size_t got = 0;
    if (FAILED(file.Read(text.data() + length, text.size() - length, &got))) return E_FAIL;
    if (got == 0) break;
    length += got;
    if (length == text.size()) return E_FAIL;  // not a key of ours
  }
  text.resize(length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) {
    return E_FAIL;
  }
  secret = std::move(text);
  return S_OK;
}

namespace {
HRESULT GenerateKeyFile(const std::string& directory, const std::string& path,
                        std::string& secret) {
  const std::string parent = directory.substr(0, directory.rfind('/'));
  if (!parent.empty() && FAILED(KROFileSystem::CreateDirectories(parent))) return E_FAIL;
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return E_FAIL;

  std::array<unsigned char, kSecretBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return E_FAIL;
  std::string key = KROHex::Encode(bytes.data(), bytes.size(), KROHexCase::Lower);
  OPENSSL_cleanse(bytes.data(), bytes.size());

  // Written whole into a file without a name (or under a private one) first, then placed
  // without replacing, so the key appears complete or not at all, a crash leaves no copy
  // of it behind where the system makes anonymous files, and a process that loses the
  // race reads the winner's key. The folder's sync is best effort: the key is in place
  // and readable either way.
  KROAtomicFile file;
  KROAtomicFile::Options options;
  options.placing = KROAtomicFile::Placing::kNoReplace;
  options.anonymous = true;
  HRESULT hr = file.Begin(path, options);
  if (SUCCEEDED(hr)) hr = file.Write(key.data(), key.size());
  if (SUCCEEDED(hr)) hr = file.Commit();
  OPENSSL_cleanse(key.data(), key.size());
  if (FAILED(hr) && hr != STG_E_FILEALREADYEXISTS && !file.Placed()) return E_FAIL;
  return KROZUBStoreSecrets::ReadKeyFile(path, secret) == S_OK ? S_OK : E_FAIL;
}
}  // namespace

std::string KROZUBStoreSecrets::EnvironmentName(const KROUnicodeString& storeName) {
  std::string name = "KRO_STORE_SECRET_";
  for (const char c : storeName.view()) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      name += c;
    } else {
      name += '_';
      KROHex::Append(name, &c, 1, KROHexCase::Upper);
    }
  }
  return name;
}

HRESULT KROZUBStoreSecrets::ServingStore(const KROUnicodeString& actionUrl,
                                         KROUnicodeString& storeName) {
  try {
    KROZUBStoreSettings settings;
    std::string problem;
    if (const HRESULT hr = KROZUBStoreSettings::Read(settings, problem); FAILED(hr)) return hr;
    std::string found;
    int matches = 0;
    if (settings.configured) {
      for (const KROZUBStoreSettings::Store& entry : settings.stores) {
        if (entry.actionUrl != actionUrl.str()) continue;
        found = entry.name;
        ++matches;
      }
    } else {
      for (const char* embedded :
           {KROZUBEmbeddedStores::kStore, KROZUBEmbeddedStores::kLargeFileStore}) {
        if (KROZUBEmbeddedStores::ActionUrl(embedded) == actionUrl.str()) {
          found = embedded;
          ++matches;
        }
      }
    }
    // Two stores at one place would be two secrets for one store: neither is trusted.
    if (matches != 1 || !IsValidStoreName(KROUnicodeString(found))) return E_FAIL;
    storeName = KROUnicodeString(found);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

bool KROZUBStoreSecrets::IsValidStoreName(const KROUnicodeString& name) {
  const std::string_view text = name.view();
  if (text.empty() || text.size() > static_cast<std::size_t>(kMaxStoreName) ||
      text.front() == '.') {
    return false;
  }
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

HRESULT KROZUBStoreSecrets::Get(const KROUnicodeString& storeName, bool generateIfMissing,
                                std::string& secret) {
  if (!IsValidStoreName(storeName)) return E_INVALIDARG;
  try {
    const std::string store = storeName.str();
    if (const char* value = NonEmptyEnv(EnvironmentName(storeName).c_str())) {
      secret = value;
      return S_OK;
    }
    // A broken or exposed Stores.json fails every store: its secrets may be the right
    // ones, and a key file found instead would sign with another.
    if (const HRESULT hr = SettingsSecret(store, secret); hr != S_FALSE)
      return SUCCEEDED(hr) ? S_OK : hr;
    const std::string data = KROZUBEmbeddedStores::DataDirectory();
    if (data.empty()) return E_FAIL;
    const std::string directory = data + "/secrets";
    const std::string path = directory + "/" + store + ".key";
    const HRESULT hr = KROZUBStoreSecrets::ReadKeyFile(path, secret);
    if (hr != STG_E_FILENOTFOUND) return SUCCEEDED(hr) ? S_OK : E_FAIL;
    if (!generateIfMissing) return E_FAIL;
    return GenerateKeyFile(directory, path, secret);
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
