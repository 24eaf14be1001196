// KROZUBCompressedChannel: the far end of a compressed transfer, which takes the zlib
// (deflate) bytes of one stream and keeps the original bytes.
//
// In process the store side is KROZUBInflatingChannel, which inflates straight into the
// store's writer. A remote backend implements the same two calls by sending the
// compressed bytes over the wire (for instance as an HTTP request body with
// "Content-Encoding: deflate") and letting the server inflate and commit. One stream per
// channel; not thread-safe.
#pragma once

#include <cstddef>

#include "KROTypes.h"
#include "KROZUBStreamTypes.h"

class KROZUBCompressedChannel {
 public:
  virtual ~KROZUBCompressedChannel() = default;  // without Commit: nothing is stored
  // Takes the next compressed bytes.
  virtual HRESULT Receive(const void* data, std::size_t size) = 0;
  // All compressed bytes were received: the stream must be complete, then it is stored
  // with info (size and, when known, MD5 of the original bytes); stored receives what
  // the store computed (KROZUBStreamWriter::Commit).
  virtual HRESULT Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) = 0;
};
