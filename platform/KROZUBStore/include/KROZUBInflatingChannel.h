// KROZUBInflatingChannel: the store side of a compressed transfer in process. It
// inflates the zlib bytes it receives and writes the original bytes to the store's
// writer. It refuses corrupt data, data after the end of the compressed stream, a
// stream that ends early, and more original bytes than the stream was declared to
// have (so a small input cannot fill the store). Memory stays bounded: one fixed
// output buffer.
#pragma once

#define ZLIB_CONST
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "KROZUBCompressedChannel.h"

class KROZUBInflatingChannel final : public KROZUBCompressedChannel {
 public:
  // writer is not owned and must outlive the channel; expectedSize is the size the
  // stream was announced with. Throws std::bad_alloc when its buffer cannot be had.
  KROZUBInflatingChannel(KROZUBStreamWriter& writer, std::uint64_t expectedSize);
  ~KROZUBInflatingChannel() override;
  KROZUBInflatingChannel(const KROZUBInflatingChannel&) = delete;
  KROZUBInflatingChannel& operator=(const KROZUBInflatingChannel&) = delete;

  // E_FAIL for corrupt or excess data; the writer's code when it fails.
  HRESULT Receive(const void* data, std::size_t size) override;
  // E_FAIL when the compressed stream did not end; else the writer's Commit.
  HRESULT Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) override;

 private:
  HRESULT Inflate();

  KROZUBStreamWriter& _writer;
  std::uint64_t _expectedSize;
  std::uint64_t _written = 0;
  z_stream _stream{};
  std::vector<unsigned char> _out;
  HRESULT _state = S_OK;
  bool _ended = false;
};
