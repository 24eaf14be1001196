// KROVVSObserverServices: how the module obtains the host's progress observer.
//
// A host installs its observer once (InstallVVSObserver); each RetrieveVVSObserver hands
// out a new handle that forwards every event to it, or, when none is installed, a
// silent observer that answers S_OK. Each retrieved handle is given back once with
// DeleteVVSObserver. Thread-safe.
#pragma once

#include "KROVVSObserver.h"

class KROVVSObserverServices {
 public:
  // S_OK with a new handle in observer.
  static HRESULT RetrieveVVSObserver(KROVVSObserver*& observer);
  static void DeleteVVSObserver(KROVVSObserver*& observer);
  // The host's observer (not owned; it must outlive every retrieved handle), or null to
  // go back to the silent one.
  static void InstallVVSObserver(KROVVSObserver* observer);
};
