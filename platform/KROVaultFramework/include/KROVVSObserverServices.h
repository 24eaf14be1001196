// KROVVSObserverServices: how the module obtains the host's progress observer.
//
// A host installs its observer once (InstallVVSObserver); each RetrieveVVSObserver hands
// out a new handle that forwards every event to it, or, when none is installed, a
// silent observer that answers S_OK. Each retrieved handle is given back once with
// DeleteVVSObserver. Thread-safe: any thread may install, retrieve and delete at any time.
#pragma once

#include "KROVVSObserver.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROVVSObserverServices {
 public:
  // S_OK with a new handle in observer, which the caller owns until DeleteVVSObserver.
  // A handle keeps forwarding to the observer installed when it was retrieved, even if
  // another is installed afterwards. E_OUTOFMEMORY with observer null when no handle can
  // be made.
  static HRESULT RetrieveVVSObserver(KROVVSObserver*& observer);
  // Destroys a retrieved handle (never the host's observer) and sets observer to null;
  // null is allowed and does nothing.
  static void DeleteVVSObserver(KROVVSObserver*& observer);
  // The host's observer (not owned; it must outlive every handle retrieved on it), or
  // null to go back to the silent one.
  static void InstallVVSObserver(KROVVSObserver* observer);
};
