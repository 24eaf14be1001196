// KROZUBRangeReader: bytes [offset, offset + length) of another reader, for a store that
// can only read a stream from its start. The bytes before offset are read and dropped in
// bounded chunks at the first Read (never held whole). Info() is the whole stream's.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>

#include "KROZUBStoreConnection.h"

class KROZUBRangeReader final : public KROZUBStreamReader {
 public:
  KROZUBRangeReader(std::unique_ptr<KROZUBStreamReader> inner, std::uint64_t offset,
                    std::uint64_t length);

  // The inner reader's failures; KRO_E_ZUB_SIZE_MISMATCH when the stream ends before offset.
  HRESULT Read(void* data, std::size_t size, std::size_t* read) override;
  const KROZUBStreamInfo& Info() const override { return _inner->Info(); }

 private:
  HRESULT Skip();

  std::unique_ptr<KROZUBStreamReader> _inner;
  std::uint64_t _toSkip;
  std::uint64_t _left;
};
