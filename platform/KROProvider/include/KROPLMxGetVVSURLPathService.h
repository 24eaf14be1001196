// KROPLMxGetVVSURLPathService: where the stream of each URL is.
//
// For URL i the lists receive, at position i: in paths the local path of the stream,
// in locations the name of the place that holds it, and in flags 1 when the stream
// exists, else 0. A file URL gives its path, "file", and whether the file exists. A
// vault URL ("zub", "plmx", "largefile") gives the store the catalog assigns it
// (KROPLMxStoreCatalog): the path of its stream in that store (KROZUBStoreService::
// LocalPath of its marshalled name; empty when the store keeps no local files), the
// store's name, and 1 when the store holds the stream. A URL of a scheme the provider
// does not know — or a vault URL whose store cannot be known (invalid catalog, no store
// of its kind, empty body) — gets an empty path and location and flag 0. The three lists
// are emptied first. S_OK; E_INVALIDARG (lists untouched) when an entry of urls is null.
#pragma once

#include "KROListPtrKROVVSUrl.h"
#include "KROListValKROUnicodeString.h"
#include "KROProvider_export.h"

class KROPROVIDER_EXPORT KROPLMxGetVVSURLPathService {
 public:
  static HRESULT GetVVSURLPath(const KROListPtrKROVVSUrl& urls, KROListValKROUnicodeString& paths,
                               KROListValKROUnicodeString& locations, KROListValInt& flags);
};
