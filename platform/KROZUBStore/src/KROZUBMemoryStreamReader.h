// KROZUBMemoryStreamReader: reads one stream of a memory store, which it holds, so that
// storing the name again meanwhile changes nothing it reads. Read fails with
// E_INVALIDARG for a null read or a null buffer of a nonzero size. Not thread-safe.
#pragma once

#include "KROZUBMemoryStreams.h"

class KROZUBMemoryStreamReader final : public KROZUBStreamReader {
 public:
  explicit KROZUBMemoryStreamReader(KROZUBMemoryStreams::Stream stream);

  HRESULT Read(void* data, std::size_t size, std::size_t* read) override;
  const KROZUBStreamInfo& Info() const override { return _stream->info; }

 private:
  const KROZUBMemoryStreams::Stream _stream;
  std::size_t _offset = 0;
};
