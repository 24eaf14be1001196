#include "KROPLMxStoreCatalog.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "KROMD5Builder.h"
#include "KROOmxLog.h"
#include "KROThreadError.h"
#include "KROZUBEmbeddedStores.h"
#include "KROZUBStoreConnections.h"
#include "KROZUBStoreSettings.h"
#include "KROZUBTicketIssuers.h"

namespace {
using Digest = std::array<unsigned char, 16>;

// MD5(name "\n" body); all zero when the digest is unavailable, which still gives every
// process the same (if unspread) answer.
Digest Score(const KROUnicodeString& name, const KROUnicodeString& body) {
  KROMD5Builder md5;
  KROMD5 digest;
  if (FAILED(md5.Update(name.view().data(), name.view().size())) || FAILED(md5.Update("\n", 1)) ||
      FAILED(md5.Update(body.view().data(), body.view().size())) || FAILED(md5.Finish(digest))) {
    return Digest{};
  }
  Digest bytes{};
  std::copy(digest.Bytes().begin(), digest.Bytes().end(), bytes.begin());
  return bytes;
}

// Every problem of the catalog reaches the error log: callers are told E_FAIL only.
HRESULT Fail(KROUnicodeString& error, const std::string& text) {
  KROOmx::LogErrorUnlessRepeated(1, __FILE__, __LINE__, "SETTINGS", text.c_str());
  error = KROUnicodeString(text);
  return E_FAIL;
}

// Makes the folder (and the missing ones above it) private to this user: 0700 whatever
// the umask. Folders that exist are left as they are.
bool MakePrivateFolders(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0 || !MakePrivateFolders(path.substr(0, slash)))
    return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

HRESULT Embedded(std::vector<KROPLMxStore>& stores, KROUnicodeString& error) {
  const std::string data = KROZUBEmbeddedStores::DataDirectory();
  if (data.empty() || data.front() != '/') {
    return Fail(error,
                "no stores are configured and there is no absolute data directory for the embedded "
                "stores (set KRO_DATA_DIR)");
  }
  std::vector<KROPLMxStore> result;
  for (const bool largeFile : {false, true}) {
    KROPLMxStore store;
    store.name = largeFile ? KROZUBEmbeddedStores::kLargeFileStore : KROZUBEmbeddedStores::kStore;
    store.actionUrl = KROUnicodeString(KROZUBEmbeddedStores::ActionUrl(store.name.str()));
    store.largeFile = largeFile;
    store.embedded = true;
    // The embedded stores are the only ones made on first use: they live in our own data
    // folder. A configured store's folder is its owner's to make (the store refuses to).
    const std::string folder = data + "/stores/" + store.name.str();
    std::unique_ptr<KROZUBStoreConnection> connection;
    if (FAILED(
            KROZUBStoreConnections::Open(KROZUBStoreAccess{store.actionUrl, {}, {}}, connection)) ||
        !MakePrivateFolders(folder)) {
      return Fail(error, "the data directory " + data + " cannot hold the embedded stores");
    }
    result.push_back(std::move(store));
  }
  stores = std::move(result);
  return S_OK;
}

// The configured stores, each of which must have a secret somewhere (in its entry, or
// wherever its ticket issuer looks): without one it could neither issue nor check a
// ticket, and every request to it would fail later with less to say.
HRESULT Configured(const KROZUBStoreSettings& settings, std::vector<KROPLMxStore>& stores,
                   KROUnicodeString& error) {
  std::vector<KROPLMxStore> result;
  for (std::size_t i = 0; i < settings.stores.size(); ++i) {
    const KROZUBStoreSettings::Store& entry = settings.stores[i];
    KROPLMxStore store;
    store.name = KROUnicodeString(entry.name);
    store.actionUrl = KROUnicodeString(entry.actionUrl);
    store.largeFile = entry.largeFile;
    if (entry.secret.empty()) {
      std::shared_ptr<KROZUBTicketIssuer> issuer;
      HRESULT hr = KROZUBTicketIssuers::For(store.actionUrl, issuer);
      if (SUCCEEDED(hr))
        hr = issuer->CheckIssuable(KROZUBTicketStore{store.name, store.actionUrl, false});
      if (hr == E_OUTOFMEMORY) return hr;
      if (FAILED(hr)) {
        return Fail(error,
                    settings.file + ": store entry " + std::to_string(i + 1) + " (" + entry.name +
                        ") has no secret; " +
                        KROThreadError::TextFor(hr, KROUnicodeString("no ticket issuer")).str());
      }
    }
    result.push_back(std::move(store));
  }
  stores = std::move(result);
  return S_OK;
}
}  // namespace

HRESULT KROPLMxStoreCatalog::Load(std::vector<KROPLMxStore>& stores, KROUnicodeString& error) {
  KROPLMxLoadedCatalog catalog;
  const HRESULT hr = Load(catalog, error);
  if (SUCCEEDED(hr)) stores = std::move(catalog.stores);
  return hr;
}

HRESULT KROPLMxStoreCatalog::Load(KROPLMxLoadedCatalog& catalog, KROUnicodeString& error) {
  try {
    KROZUBStoreSettings settings;
    std::string problem;
    const HRESULT hr = KROZUBStoreSettings::Read(settings, problem);
    if (hr == E_OUTOFMEMORY) return hr;
    if (FAILED(hr)) {
      error = KROUnicodeString(problem);  // logged by the reader
      return E_FAIL;
    }
    // A file that is broken or names no stores is an error, never the embedded stores:
    // uploads would go where nobody looks for them.
    std::vector<KROPLMxStore> stores;
    const HRESULT loaded =
        settings.configured ? Configured(settings, stores, error) : Embedded(stores, error);
    if (FAILED(loaded)) return loaded;
    catalog.stores = std::move(stores);
    catalog.ticketLifetimeSeconds = settings.ticketLifetimeSeconds;
    return S_OK;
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
    if (best == nullptr || score > bestScore ||
        (score == bestScore && candidate.name < best->name)) {
      best = &candidate;
      bestScore = score;
    }
  }
  if (best == nullptr) return E_FAIL;
  store = best;
  return S_OK;
}
