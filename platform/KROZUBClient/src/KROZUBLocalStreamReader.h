// KROZUBLocalStreamReader: reads one stream of the local store from a descriptor opened
// on its file, so a concurrent replacement of the stream does not change what is read.
// Not thread-safe.
#pragma once

#include "KROFileDescriptor.h"
#include "KROZUBStoreBackend.h"

class KROZUBLocalStreamReader final : public KROZUBStreamReader {
 public:
  KROZUBLocalStreamReader(KROFileDescriptor file, const KROZUBStreamInfo& info)
      : _file(std::move(file)), _info(info) {}

  HRESULT Read(void* data, std::size_t size, std::size_t* read) override;
  const KROZUBStreamInfo& Info() const override { return _info; }

 private:
  KROFileDescriptor _file;
  KROZUBStreamInfo _info;
};
