// The one translation of a C++ exception into the framework's result codes, and the
// guards every interface boundary uses so that no exception crosses it.
//
// Code inside a library may throw (std::bad_alloc above all); a function that callers
// outside reach returns a code instead. Either the whole body runs in KROGuard, or its
// own catch (...) block ends in `return KROResultFromCaughtException();` after the
// steps that are its own (a message recorded, an out value cleared). All three are
// thread-safe: they touch nothing but what the callable touches.
#pragma once

#include <utility>

#include "KROSystem_export.h"
#include "KROThreadErrorKeeper.h"
#include "KROTypes.h"

// Only inside a catch block (it looks at the exception being handled; outside one it
// gives E_FAIL). std::bad_alloc and std::length_error (a container asked to outgrow what
// it can hold) -> E_OUTOFMEMORY; std::system_error (and std::filesystem::filesystem_error)
// of the generic or system category -> KROResultFromErrno of its number; anything else,
// a std::exception or not -> E_FAIL.
KROSYSTEM_EXPORT HRESULT KROResultFromCaughtException() noexcept;

// Runs f (a callable returning HRESULT) and returns its result, or the code of what it
// threw (KROResultFromCaughtException).
template <class F>
HRESULT KROGuard(F&& f) noexcept {
  try {
    return std::forward<F>(f)();
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

// Runs f (a callable whose result, if any, is dropped) and swallows whatever it throws:
// for work whose failure its caller must never see (a trace line, a message recorded
// beside a code the caller already has, a callback into a monitor, a clean-up after a
// failure). Nor does the caller see what f recorded as this thread's failure: the last
// failure recorded before f is this thread's last failure after it (KROThreadErrorKeeper).
template <class F>
void KROGuardQuietly(F&& f) noexcept {
  const KROThreadErrorKeeper keep;
  try {
    std::forward<F>(f)();
  } catch (...) {
  }
}
