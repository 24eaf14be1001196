/*
 * Remembers, separately for each thread, the last failure code and its text. Set stores them and
 * Clear resets them; TextFor and ReasonFor use the stored text when its code is the one asked
 * about, and otherwise describe the code.
 */
#include "KROThreadError.h"

#include <new>
#include <utility>

#include "KROResultText.h"

namespace {
struct LastFailure {
  HRESULT code = S_OK;
  KROUnicodeString text;
};

LastFailure& ThisThread() noexcept {
  thread_local LastFailure last;
  return last;
}
}  // namespace

HRESULT KROThreadError::Set(HRESULT hr, const KROUnicodeString& text) noexcept {
  LastFailure& last = ThisThread();
  last.code = hr;
  try {
    last.text = text;
  } catch (const std::bad_alloc&) {
    // The new code stands without a text rather than with that of an earlier failure.
    last.text = KROUnicodeString();
  }
  return hr;
}

HRESULT KROThreadError::Code() noexcept { return ThisThread().code; }

// Refers to the live record, which the thread's next Set or Clear changes.
const KROUnicodeString& KROThreadError::Text() noexcept { return ThisThread().text; }

KROUnicodeString KROThreadError::TextFor(HRESULT hr, const KROUnicodeString& what) {
  const LastFailure& last = ThisThread();
  if (last.code == hr && !last.text.IsEmpty()) return last.text;
  return KROUnicodeString(what.str() + ": " + KRODescribeResult(hr).Text());
}

KROUnicodeString KROThreadError::ReasonFor(HRESULT hr) {
  const LastFailure& last = ThisThread();
  if (last.code == hr && !last.text.IsEmpty()) return last.text;
  return KROUnicodeString(KRODescribeResult(hr).Text());
}

void KROThreadError::Clear() noexcept {
  LastFailure& last = ThisThread();
  last.code = S_OK;
  last.text = KROUnicodeString();
}
