// KROZUBFileStreamReader: reads a stream from a descriptor opened on its file (a stream
// of the local store, or a file the client made), from the descriptor's offset to the
// end, so a concurrent replacement of the file by name does not change what is read.
// Info() is what the caller gave; Read fails with E_INVALIDARG for a null read or a null
// buffer of a nonzero size, else as KROFileDescriptor::Read. The reader owns the
// descriptor. Not thread-safe.
#pragma once

#include <utility>

#include "KROFileDescriptor.h"
#include "KROZUBStreamTypes.h"

class KROZUBFileStreamReader final : public KROZUBStreamReader {
 public:
  KROZUBFileStreamReader(KROFileDescriptor file, const KROZUBStreamInfo& info)
      : _file(std::move(file)), _info(info) {}

  HRESULT Read(void* data, std::size_t size, std::size_t* read) override;
  const KROZUBStreamInfo& Info() const override { return _info; }

 private:
  KROFileDescriptor _file;
  KROZUBStreamInfo _info;
};
