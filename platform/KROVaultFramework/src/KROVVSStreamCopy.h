// KROVVSStreamCopy: copies the stream behind one URL into the stream behind another,
// through the lock bytes the URL-and-stream manager opens, in fixed-size chunks.
// Behaviour and results: KROVVSUrlAndStreamManager::CopyUrlToUrl. Holds no state;
// thread-safe as the lock bytes are.
#pragma once

#include "KROTypes.h"
#include "KROVVSTransaction.h"
#include "KROVVSUrl.h"

class KROVVSStreamCopy {
 public:
  static constexpr ULONG kChunkSize = 1024 * 1024;

  static HRESULT Copy(const KROVVSUrl& from, const KROVVSUrl& to, KROVVSTransaction* transaction);
};
