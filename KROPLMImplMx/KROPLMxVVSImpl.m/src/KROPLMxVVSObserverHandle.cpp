/*
 * Pairs observer retrieval with deletion.
 */
#include "KROPLMxVVSObserverHandle.h"

#include "KROVVSObserverServices.h"

// _observer must stay declared before _result, or its null initialiser would overwrite the
// retrieved pointer.
KROPLMxVVSObserverHandle::KROPLMxVVSObserverHandle()
    : _result(KROVVSObserverServices::RetrieveVVSObserver(_observer)) {}

KROPLMxVVSObserverHandle::~KROPLMxVVSObserverHandle() {
  KROVVSObserverServices::DeleteVVSObserver(_observer);
}
