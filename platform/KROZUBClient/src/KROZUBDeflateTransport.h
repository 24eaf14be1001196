// KROZUBDeflateTransport: the bytes travel compressed (stream handler 1). Each chunk is
// deflated (zlib format, fastest level: the transfer, not the ratio, is what counts) and
// written to a writer the connection opened with KROZUBTransferEncoding::Deflate, whose
// store restores the original bytes. Memory stays bounded: one fixed output buffer,
// whatever the stream's size.
#pragma once

#define ZLIB_CONST
#include <zlib.h>

#include <vector>

#include "KROZUBStreamTransport.h"

class KROZUBDeflateTransport final : public KROZUBStreamTransport {
 public:
  // writer takes deflated bytes; it is not owned and must outlive the transport. Throws
  // std::bad_alloc when its buffer cannot be had; a compressor that cannot start makes
  // every call fail with E_FAIL or E_OUTOFMEMORY.
  explicit KROZUBDeflateTransport(KROZUBStreamWriter& writer);
  ~KROZUBDeflateTransport() override;
  KROZUBDeflateTransport(const KROZUBDeflateTransport&) = delete;
  KROZUBDeflateTransport& operator=(const KROZUBDeflateTransport&) = delete;

  HRESULT Send(const void* data, std::size_t size) override;
  HRESULT Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) override;

 private:
  // Runs the compressor over the pending input with flush, delivering all output.
  HRESULT Pump(int flush);

  KROZUBStreamWriter& _writer;
  z_stream _stream{};
  std::vector<unsigned char> _out;
  HRESULT _state = S_OK;
  bool _finished = false;  // the compressed stream is complete: nothing more may be sent
};
