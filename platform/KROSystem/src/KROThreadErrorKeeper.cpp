/*
 * Saves the thread's recorded failure on construction and restores it on destruction, so that work
 * in between does not replace it.
 */
#include "KROThreadErrorKeeper.h"

#include "KROThreadError.h"

KROThreadErrorKeeper::KROThreadErrorKeeper() noexcept : _code(KROThreadError::Code()) {
  if (FAILED(_code)) {
    try {
      _text = KROThreadError::Text();
    } catch (...) {
    }
  }
}

KROThreadErrorKeeper::~KROThreadErrorKeeper() {
  if (FAILED(_code)) {
    KROThreadError::Set(_code, _text);
  } else {
    KROThreadError::Clear();
  }
}
