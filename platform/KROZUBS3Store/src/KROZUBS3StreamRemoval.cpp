/*
 * Sends a HEAD and then a DELETE for the same key, each with a reply of its own.
 */
#include "KROZUBS3StreamRemoval.h"

#include "KROExceptionResult.h"
#include "KROZUBS3Connection.h"
#include "KROZUBS3Reply.h"
#include "KROZUBS3Request.h"

HRESULT KROZUBS3StreamRemoval::Remove(const KROZUBS3Connection& connection,
                                      const KROUnicodeString& name) {
  return KROGuard([&]() -> HRESULT {
    const std::string key = connection.KeyOf(name.str());
    KROZUBS3Reply looked;
    HRESULT hr = KROZUBS3Request(connection, "HEAD", key).Perform(looked, "Removing", name);
    // A missing object ends here with the HEAD's failure, and no DELETE is sent.
    if (FAILED(hr)) return hr;
    KROZUBS3Reply removed;
    return KROZUBS3Request(connection, "DELETE", key).Perform(removed, "Removing", name);
  });
}
