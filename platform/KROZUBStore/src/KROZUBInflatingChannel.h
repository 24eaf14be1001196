// KROZUBInflatingChannel: the store's decoding of a deflated transfer
// (KROZUBTransferEncoding::Deflate), as an HTTP server decodes a request's
// Content-Encoding. A writer that takes the zlib bytes of one stream, inflates them and
// writes the original bytes to the store's writer it owns. It refuses corrupt data, data
// after the end of the compressed stream, a stream that ends early, and more original
// bytes than the stream was declared to have (so a small input cannot fill the store).
// Memory stays bounded: one fixed output buffer. Not thread-safe.
#pragma once

#define ZLIB_CONST
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "KROUnicodeString.h"
#include "KROZUBStreamTypes.h"

class KROZUBInflatingChannel final : public KROZUBStreamWriter {
 public:
  // inner (not null) takes the original bytes; expectedSize is the size the stream was
  // announced with; name and store (its action URL) name the stream in the words of a
  // refusal. Throws std::bad_alloc when its buffer or zlib's state cannot be had
  // (std::runtime_error when zlib cannot start at all).
  KROZUBInflatingChannel(std::unique_ptr<KROZUBStreamWriter> inner, std::uint64_t expectedSize,
                         KROUnicodeString name, KROUnicodeString store);
  ~KROZUBInflatingChannel() override;
  KROZUBInflatingChannel(const KROZUBInflatingChannel&) = delete;
  KROZUBInflatingChannel& operator=(const KROZUBInflatingChannel&) = delete;

  // Takes the next compressed bytes. KRO_E_ZUB_SIZE_MISMATCH when they inflate to more
  // than the announced size (as for plain bytes), E_FAIL for corrupt data or data past
  // its end, recorded for the calling thread (KROThreadError); the inner writer's code
  // when it fails.
  HRESULT Write(const void* data, std::size_t size) override;
  // E_FAIL (recorded) when the compressed stream did not end; else the inner Commit.
  using KROZUBStreamWriter::Commit;
  HRESULT Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) override;

 private:
  HRESULT Inflate();
  // Records why the compressed bytes are refused and spends the writer.
  HRESULT Refuse(const char* why, HRESULT hr = E_FAIL);

  std::unique_ptr<KROZUBStreamWriter> _inner;
  std::uint64_t _expectedSize;
  KROUnicodeString _name;
  KROUnicodeString _store;
  std::uint64_t _written = 0;
  z_stream _stream{};
  std::vector<unsigned char> _out;
  HRESULT _state = S_OK;
  bool _ended = false;
};
