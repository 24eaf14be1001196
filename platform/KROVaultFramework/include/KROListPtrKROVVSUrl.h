// Lists of vault URLs. KROListPtrKROVVSUrl does not own its URLs: whoever appends
// frees them. Both list forms are indexed from 1.
#pragma once

#include "KROList.h"
#include "KROOmxArray.h"
#include "KROVVSUrl.h"
#include "KROVaultFramework_export.h"

using KROListPtrKROVVSUrl = KROListPtr<KROVVSUrl>;

namespace VVS {
// The URLs of the list, in its order (null entries become empty URLs).
KROVAULTFRAMEWORK_EXPORT KROOmxArray<KROVVSUrl> Sys2Omx_Urls(const KROListPtrKROVVSUrl& list);
}  // namespace VVS
