// KROZUBStreamTransport: carries the bytes of one stream from the check-in to the store.
//
// The check-in reads a stream in chunks and hands each chunk to Send, always the
// original bytes; how they travel (as they are, or compressed) is the transport's
// business. Commit ends the stream: it delivers whatever is still in flight and asks the
// store to keep it with info (size and, when known, MD5 of the original bytes); stored
// receives what the store computed (KROZUBStreamWriter::Commit). A transport destroyed
// without a successful Commit leaves nothing stored. One stream per transport; not
// thread-safe.
#pragma once

#include <cstddef>

#include "KROTypes.h"
#include "KROZUBStoreConnection.h"

class KROZUBStreamTransport {
 public:
  virtual ~KROZUBStreamTransport() = default;
  virtual HRESULT Send(const void* data, std::size_t size) = 0;
  virtual HRESULT Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) = 0;
};
