// KROPLMxGetVVSURLPathService: where the stream of each URL is.
//
// For URL i the lists receive, at position i: in paths the local path of the stream,
// in locations the name of the place that holds it ("file" for a file URL), and in
// flags 1 when the stream exists, else 0. A URL of a scheme the provider does not
// know gets an empty path and location and flag 0. The three lists are emptied first.
// S_OK; E_INVALIDARG when an entry of urls is null.
#pragma once

#include "KROListPtrKROVVSUrl.h"
#include "KROListValKROUnicodeString.h"

class KROPLMxGetVVSURLPathService {
 public:
  static HRESULT GetVVSURLPath(const KROListPtrKROVVSUrl& urls, KROListValKROUnicodeString& paths,
                               KROListValKROUnicodeString& locations, KROListValInt& flags);
};
