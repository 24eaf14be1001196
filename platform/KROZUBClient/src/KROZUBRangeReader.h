// KROZUBRangeReader: bytes [offset, offset + length) of another reader, for a store that
// can only read a stream from its start. The bytes before offset are passed over at the
// first Read (KROZUBStreamReader::Skip: a seek where the reader can, else read and dropped
// in bounded chunks, never held whole). Info() is the whole stream's.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>

#include "KROZUBStoreConnection.h"

class KROZUBRangeReader final : public KROZUBStreamReader {
 public:
  KROZUBRangeReader(std::unique_ptr<KROZUBStreamReader> inner, std::uint64_t offset,
                    std::uint64_t length);

  // The inner reader's failures; KRO_E_ZUB_SIZE_MISMATCH when offset is past the end of
  // the stream (as recorded).
  HRESULT Read(void* data, std::size_t size, std::size_t* read) override;
  const KROZUBStreamInfo& Info() const override { return _inner->Info(); }

 private:
  std::unique_ptr<KROZUBStreamReader> _inner;
  std::uint64_t _toSkip;
  std::uint64_t _left;
};
