// KROVVSUtils: URL helpers of the vault framework.
#pragma once

#include "KROOmxArray.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSUrl.h"

using KROOmxFilePath = KROUnicodeString;

class KROVVSUtils {
 public:
  // The local path of a file URL. E_INVALIDARG (path untouched) for another scheme or an
  // empty path.
  static HRESULT FromUrlToPath(const KROVVSUrl& url, KROOmxFilePath& path);
  // Traces the pairs (target, source) on the framework's "VVS" channel when it is active.
  // S_OK; E_INVALIDARG when the arrays differ in size.
  static HRESULT DumpUrlsAndStreams(const KROOmxArray<KROVVSUrl>& to,
                                    const KROOmxArray<KROVVSUrl>& from, bool withStreams);
};
