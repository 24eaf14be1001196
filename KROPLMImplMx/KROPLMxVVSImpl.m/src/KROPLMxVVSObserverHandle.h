// KROPLMxVVSObserverHandle: a handle on the host's vault observer for one request,
// retrieved at construction (KROVVSObserverServices::RetrieveVVSObserver: a silent
// observer when the host installed none) and given back at destruction. Not thread-safe
// itself; the observer it hands out may be called from the client's threads as the
// host's observer allows.
#pragma once

#include "KROTypes.h"
#include "KROVVSObserver.h"

class KROPLMxVVSObserverHandle {
 public:
  KROPLMxVVSObserverHandle();
  ~KROPLMxVVSObserverHandle();
  KROPLMxVVSObserverHandle(const KROPLMxVVSObserverHandle&) = delete;
  KROPLMxVVSObserverHandle& operator=(const KROPLMxVVSObserverHandle&) = delete;

  // The observer (owned by this handle), or null when none could be retrieved.
  KROVVSObserver* Get() const { return _observer; }
  // The retrieval's result: S_OK, or E_OUTOFMEMORY with Get() null.
  HRESULT Result() const { return _result; }

 private:
  KROVVSObserver* _observer = nullptr;
  HRESULT _result;
};
