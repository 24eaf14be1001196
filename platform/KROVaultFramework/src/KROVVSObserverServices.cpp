#include "KROVVSObserverServices.h"

#include <atomic>

#include "KROExceptionResult.h"
#include "KROVVSForwardingObserver.h"
#include "KROVVSSilentObserver.h"

namespace {

// An atomic pointer is enough: a handle made from an observer that the host replaces a
// moment later stays valid, because the host keeps every installed observer alive while
// handles on it exist.
std::atomic<KROVVSObserver*> g_installed{nullptr};

}  // namespace

HRESULT KROVVSObserverServices::RetrieveVVSObserver(KROVVSObserver*& observer) {
  observer = nullptr;
  try {
    if (KROVVSObserver* installed = g_installed.load(std::memory_order_acquire))
      observer = new KROVVSForwardingObserver(*installed);
    else
      observer = new KROVVSSilentObserver();
  } catch (...) {
    return KROResultFromCaughtException();
  }
  return S_OK;
}

void KROVVSObserverServices::DeleteVVSObserver(KROVVSObserver*& observer) {
  delete observer;
  observer = nullptr;
}

void KROVVSObserverServices::InstallVVSObserver(KROVVSObserver* observer) {
  g_installed.store(observer, std::memory_order_release);
}
