// KROZUBPlainTransport: the bytes go to the store's writer as they are (stream handler 0).
#pragma once

#include "KROZUBStreamTransport.h"

class KROZUBPlainTransport final : public KROZUBStreamTransport {
 public:
  // writer is not owned and must outlive the transport.
  explicit KROZUBPlainTransport(KROZUBStreamWriter& writer) : _writer(writer) {}

  HRESULT Send(const void* data, std::size_t size) override;
  HRESULT Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) override;

 private:
  KROZUBStreamWriter& _writer;
};
