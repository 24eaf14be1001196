/*
 * Copies a list of URL pointers into an array of values, with a default URL for each null pointer
 * so that positions still match.
 */
#include "KROListPtrKROVVSUrl.h"

namespace VVS {

KROOmxArray<KROVVSUrl> Sys2Omx_Urls(const KROListPtrKROVVSUrl& list) {
  KROOmxArray<KROVVSUrl> urls(list.Size());
  for (int i = 1; i <= list.Size(); ++i) {
    const KROVVSUrl* url = list[i];
    urls.Append(url ? *url : KROVVSUrl());
  }
  return urls;
}

}  // namespace VVS
