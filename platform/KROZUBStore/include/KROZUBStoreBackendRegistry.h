// KROZUBStoreBackendRegistry: which backend serves an action URL, chosen by the URL's
// scheme (the text before its first ":", compared exactly, so "FILE:" is not "file:").
// The library registers "file" itself (KROZUBLocalStoreBackend: "file:///absolute/dir");
// other backends (a remote file server, an object store, a test's own backend) are
// registered at run time. Each scheme is registered once and stays registered for the
// life of the process.
//
// Thread-safe: Register and Open may run at once on any threads. A factory runs outside
// the registry's lock, possibly on several threads at once, so it must be thread-safe
// itself; it may call the registry.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBStoreBackend.h"
#include "KROZUBStore_export.h"

// Makes the backend of an action URL of its scheme: S_OK with backend set, or a failure
// (backend null) for a URL of a form it does not serve. Touches nothing on disk or on the
// network: a store is only reached by the backend's operations.
using KROZUBStoreBackendFactory = std::function<HRESULT(
    const KROUnicodeString& actionUrl, std::unique_ptr<KROZUBStoreBackend>& backend)>;

class KROZUBSTORE_EXPORT KROZUBStoreBackendRegistry {
 public:
  // Makes factory serve the action URLs of scheme: a letter followed by letters, digits,
  // "+", "-" or "." (as URLs spell schemes). E_INVALIDARG, nothing registered, for a scheme
  // of another form, an empty factory or a scheme registered before (including "file");
  // E_OUTOFMEMORY.
  static HRESULT Register(std::string_view scheme, KROZUBStoreBackendFactory factory);

  // The backend of actionUrl, from the factory of its scheme (backend null on failure).
  // E_INVALIDARG for a URL without a scheme, of a scheme nobody registered, or that the
  // factory refuses (whatever it answers, but E_OUTOFMEMORY, which is passed on; a
  // success without a backend is a refusal too).
  static HRESULT Open(const KROUnicodeString& actionUrl,
                      std::unique_ptr<KROZUBStoreBackend>& backend);
};
