// VvsInstalledObserver: makes an observer the host's vault observer for a scope.
#pragma once

#include "KROVVSObserverServices.h"

class VvsInstalledObserver {
 public:
  explicit VvsInstalledObserver(KROVVSObserver& observer) {
    KROVVSObserverServices::InstallVVSObserver(&observer);
  }
  ~VvsInstalledObserver() { KROVVSObserverServices::InstallVVSObserver(nullptr); }
  VvsInstalledObserver(const VvsInstalledObserver&) = delete;
  VvsInstalledObserver& operator=(const VvsInstalledObserver&) = delete;
};
