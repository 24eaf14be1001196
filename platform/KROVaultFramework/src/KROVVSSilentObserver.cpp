/*
 * Ignores each observer event and reports success, leaving the strings given to PushError as they
 * were, so that callers need no special case.
 */
#include "KROVVSSilentObserver.h"

HRESULT KROVVSSilentObserver::Start(std::uint64_t, int) { return S_OK; }

HRESULT KROVVSSilentObserver::StartFile(KROUnicodeString, std::uint64_t) { return S_OK; }

HRESULT KROVVSSilentObserver::EndFile() { return S_OK; }

HRESULT KROVVSSilentObserver::UpdateStatus(std::uint32_t) { return S_OK; }

HRESULT KROVVSSilentObserver::End() { return S_OK; }

HRESULT KROVVSSilentObserver::PushError(KROUnicodeString&, KROUnicodeString&) { return S_OK; }
