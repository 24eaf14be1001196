// KROThreadError: the calling thread's last failure, its code and its text together.
//
// A call that fails records why on the thread that made it, so that a caller on that
// thread reads the reason of the failure it just saw and never another thread's (the
// way errno and libgit2's last error work). A success records nothing: read the text
// only right after a failure, and only when Code() is the code that call returned
// (TextFor does that check). Texts name the store, file or stream and the reason; they
// never hold a secret or a ticket. Thread-safe by construction: each thread has its own.
#pragma once

#include "KROSystem_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROSYSTEM_EXPORT KROThreadError {
 public:
  // Records hr (a failure code) and text as this thread's last failure and returns hr,
  // so that a failure path can end in `return KROThreadError::Set(hr, text);`. When the
  // text cannot be copied (no memory) the code is kept with an empty text.
  static HRESULT Set(HRESULT hr, const KROUnicodeString& text) noexcept;
  // This thread's last recorded failure code; S_OK when none was recorded or after Clear.
  static HRESULT Code() noexcept;
  // This thread's last recorded text; empty when none.
  static const KROUnicodeString& Text() noexcept;
  // The text recorded for hr on this thread when the last recorded code is hr, else
  // "<what>: <the words of hr>" (KRODescribeResult). May throw std::bad_alloc.
  static KROUnicodeString TextFor(HRESULT hr, const KROUnicodeString& what);
  // The text recorded for hr on this thread when the last recorded code is hr, else the
  // words of hr (KRODescribeResult): the reason in "<what>: <reason>", where what says
  // more than the recorded text (the byte a stream failed at). May throw std::bad_alloc.
  static KROUnicodeString ReasonFor(HRESULT hr);
  // Forgets this thread's last failure.
  static void Clear() noexcept;
};
