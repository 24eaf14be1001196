// KROZUBCheckedStreamWriter: the writer a store service hands out. It holds the size and
// digest announced at BeginPut against what actually comes, passes the bytes to the
// backend's writer, and records every failure for the calling thread (KROZUBStoreFailure):
// a failure of the backend's writer with the reason that writer recorded (what the
// service under it answered), one of its own checks with the words of its code.
// Not thread-safe; the service must outlive it.
#pragma once

#include <memory>

#include "KROUnicodeString.h"
#include "KROZUBStoreBackend.h"

class KROZUBCheckedStreamWriter final : public KROZUBStreamWriter {
 public:
  // store is the action URL that names the store in the words of a failure.
  KROZUBCheckedStreamWriter(const KROUnicodeString& store, KROUnicodeString name,
                            std::uint64_t size, const KROMD5& expected,
                            std::unique_ptr<KROZUBStreamWriter> inner);

  HRESULT Write(const void* data, std::size_t size) override;
  using KROZUBStreamWriter::Commit;
  HRESULT Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) override;

 private:
  // Spends the writer on hr; innerFailed: hr is the backend writer's, whose recorded
  // reason is kept.
  HRESULT Fail(HRESULT hr, bool innerFailed = false);

  const KROUnicodeString& _store;
  KROUnicodeString _name;
  std::uint64_t _size;
  KROMD5 _expected;
  std::unique_ptr<KROZUBStreamWriter> _inner;  // null once spent
  std::uint64_t _received = 0;
  HRESULT _failure = S_OK;
};
