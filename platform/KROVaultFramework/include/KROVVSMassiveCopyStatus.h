// KROVVSMassiveCopyStatus: what the framework knows of a bulk transfer in progress.
// The module accepts it and does not consult it.
#pragma once

struct KROVVSMassiveCopyStatus {
  int kind = 0;
};
