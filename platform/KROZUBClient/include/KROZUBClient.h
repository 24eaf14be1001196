// KROZUBClient: check-in (and, later, checkout) of streams to a store's file server.
#pragma once

#include "KROHashDico.h"
#include "KROIZUBClientMonitor.h"
#include "KROInputStreamSource.h"
#include "KROListValKROUnicodeString.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROZUBClient {
 public:
  enum StreamHandler : int { Plain = 0, Compressed = 1 };

  // Reads every stream of source (in its slot order, each lock bytes in chunks, MD5
  // computed on the way) and stores it in the store of actionURL under its name,
  // authorised by ticket. A stream whose "{MD5}" checksum does not match its bytes is
  // refused. With handler Compressed the bytes travel compressed; the store keeps the
  // original bytes. Reports Start, StartFile/EndFile per stream, UpdateStatus as bytes
  // flow, PushError per failed stream and End to monitor (may be null). Appends the
  // receipt to receipt. S_OK when every stream was stored; otherwise the failure of the
  // first failed stream (the others are still attempted), with its text kept for
  // KROZUBClientErrors::getLastErrorMsg(connection1).
  static HRESULT Checkin(const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
                         const KROUnicodeString& connection1,
                         const KROListValKROUnicodeString& list1,
                         const KROListValKROUnicodeString& list2, KROInputStreamSource& source,
                         const KROUnicodeString& connection2, KROUnicodeString& receipt,
                         KROIZUBClientMonitor* monitor, KROHashDico* options, int handler);
};
