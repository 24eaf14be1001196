// KROVVSUtils: URL helpers of the vault framework.
#pragma once

#include "KROOmxArray.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSUrl.h"
#include "KROVaultFramework_export.h"

using KROOmxFilePath = KROUnicodeString;

class KROVAULTFRAMEWORK_EXPORT KROVVSUtils {
 public:
  // The local path of a file URL (path replaced), as KROVVSUrlUtils::FromUrlToNativeFilePath.
  // E_INVALIDARG (path untouched) for another scheme or an empty path.
  static HRESULT FromUrlToPath(const KROVVSUrl& url, KROOmxFilePath& path);
  // Traces the pairs on the framework's trace channel "VVS" when it is active, one
  // "[k] <to> -> <from>" line per pair (k from 1), after a header line with the count;
  // with withStreams, each line also gives the size of a source that is an existing
  // local file. Nothing is formatted while the channel is off. S_OK; E_INVALIDARG when
  // the arrays differ in size (nothing traced). Thread-safe.
  static HRESULT DumpUrlsAndStreams(const KROOmxArray<KROVVSUrl>& to,
                                    const KROOmxArray<KROVVSUrl>& from, bool withStreams);
};
