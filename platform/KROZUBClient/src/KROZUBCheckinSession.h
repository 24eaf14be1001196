// KROZUBCheckinSession: one run of KROZUBClient::Checkin.
//
// Reads the input stream source in its slot order and stores each stream in the store
// of the action URL: the lock bytes is opened for reading and read in fixed chunks
// (never a whole stream in memory), the bytes go through the transport of the stream
// handler, and the store, which computes the MD5 on the way, accepts the stream only
// when its size and MD5 are right. All streams of the run join one store batch, made
// durable and visible at the end with one sync; the receipt lists what the batch kept.
// The store is reached through one connection (KROZUBStoreConnections) holding the
// access. A failed stream is reported (monitor PushError and the connection string's
// last error text, KROZUBClientErrors, on the calling thread) and the next one is tried.
// The ticket is handed to the store only; it never appears in a message. Not
// thread-safe; one run per object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "KROIZUBClientMonitor.h"
#include "KROInputStreamSource.h"
#include "KROMD5.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBCheckinReceipt.h"
#include "KROZUBStoreConnection.h"

class KROZUBCheckinSession {
 public:
  // The arguments other than access must outlive the session; monitor may be null.
  KROZUBCheckinSession(KROZUBStoreAccess access, const KROUnicodeString& connection,
                       KROInputStreamSource& source, KROIZUBClientMonitor* monitor, int handler);

  // Monitor Start, the streams, monitor End (always, also after failures), then the
  // receipt of what was stored is appended. S_OK when every stream was stored, else the
  // code of the first failure. May throw std::bad_alloc (the caller's boundary catches).
  HRESULT Run(KROUnicodeString& receipt);

 private:
  struct Stream {
    int index = 0;
    KROUnicodeString name;
    std::uint64_t size = 0;
    std::optional<KROMD5> expected;
  };

  void CheckinNext(int index, std::uint32_t openMode);
  // Opens, reads, sends and commits one stream into the batch. On failure error holds
  // the reason.
  HRESULT Store(KROILockBytes2& lockBytes, const Stream& stream, std::uint32_t openMode,
                KROUnicodeString& error);
  HRESULT Transfer(KROILockBytes2& lockBytes, const Stream& stream, KROZUBStreamWriter& writer,
                   KROUnicodeString& error);
  // Makes the batch durable; the receipt gets what it kept, a failure per stream lost.
  void CommitBatch();
  void Fail(const KROUnicodeString& name, HRESULT hr, const KROUnicodeString& text);

  const KROZUBStoreAccess _access;  // handed to the connection when the run opens it
  const KROUnicodeString& _connection;
  KROInputStreamSource& _source;
  KROIZUBClientMonitor* _monitor;
  int _handler;
  std::unique_ptr<KROZUBStoreConnection> _store;
  std::unique_ptr<KROZUBConnectionBatch> _batch;  // destroyed before the connection
  KROZUBCheckinReceipt _receipt;
  std::vector<unsigned char> _buffer;
  HRESULT _result = S_OK;
};
