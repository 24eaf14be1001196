// KROZUBHttpReader: the bytes of a stored stream (or of a range of it) from a store server,
// pulled as Read is called (GET A/streams/NAME; at most a bounded share is held ahead).
// It is pinned to what it opened: a GET cut mid-stream is resumed from the last byte
// handed to the caller with "Range: bytes=N-" and "If-Match" with the ETag first seen,
// so the caller never notices (its MD5 check still covers the whole stream), at most
// options.retries times, with backoff; a stream stored again meanwhile (412) fails with
// KRO_E_ZUB_RETRYABLE and words saying it changed. A session the server forgot is made
// again and the GET repeated (KROZUBHttpSessionUse). Info() is the store's record of the
// whole stream. Not thread-safe; must not outlive its connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KROZUBHttpExchange.h"
#include "KROZUBHttpRetry.h"
#include "KROZUBHttpSessionUse.h"
#include "KROZUBStoreConnection.h"

class KROZUBHttpConnection;

class KROZUBHttpReader final : public KROZUBStreamReader {
 public:
  // A reader of range of name (null on failure), its first answer in: the codes of
  // KROZUBStoreConnection::Get, recorded for the calling thread. A range starting at or
  // past the end gives a reader without bytes.
  static HRESULT Open(KROZUBHttpConnection& connection, const KROUnicodeString& name,
                      const KROZUBByteRange& range, std::unique_ptr<KROZUBStreamReader>& reader);

  // As KROZUBStreamReader; a failure (recorded) spends the reader.
  HRESULT Read(void* data, std::size_t size, std::size_t* read) override;
  const KROZUBStreamInfo& Info() const override { return _info; }

  KROZUBHttpReader(KROZUBHttpConnection& connection, KROUnicodeString name,
                   const KROZUBByteRange& range);

 private:
  // One GET from _position: S_OK with _exchange holding the answer's body (or none when
  // the range is past the end); else the failure, recorded, with _exchange kept for the
  // decision to repeat.
  HRESULT Request();
  // Request, repeated while that is safe and allowed.
  HRESULT Fetch();
  // Reads the store's record and the ETag from the answer's headers.
  HRESULT TakeHeaders();

  KROZUBHttpConnection& _connection;
  const KROUnicodeString _name;
  const std::string _path;  // "/streams/<name>"
  KROZUBHttpRetry _retry;
  std::unique_ptr<KROZUBHttpExchange> _exchange;
  KROZUBStreamInfo _info;
  std::string _etag;  // of the first answer
  KROZUBHttpSessionUse _session;
  std::uint64_t _position;  // of the next byte for the caller
  std::uint64_t _end;       // one past the last byte wanted
  HRESULT _failure = S_OK;
};
