// VvsThreadedCheckout: a multi-threaded download, run the way a host runs one: per
// store, a thread-safe sink over the targets and the plug-in's multi-threaded monitor
// (which extracts the archives of a compressed download when the last thread ends),
// handed to the file-server client's multi-threaded checkout.
#pragma once

#include "KROOmxArray.h"
#include "KROVVSObserver.h"
#include "KROVVSUrl.h"

class VvsThreadedCheckout {
 public:
  // Downloads sources[k] into the file URL targets[k] on threads threads per store.
  // temporary is the folder for the archives of a compressed download. Returns the
  // first failing store's result, else S_OK; streams of later stores are still tried.
  static HRESULT Run(const KROOmxArray<KROVVSUrl>& sources, const KROOmxArray<KROVVSUrl>& targets,
                     const KROUnicodeString& temporary, bool compress, bool checksum, int threads,
                     KROVVSObserver& observer);
};
