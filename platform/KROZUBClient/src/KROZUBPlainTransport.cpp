/*
 * Hands each chunk straight to the store's writer, so Commit has nothing left to flush.
 */
#include "KROZUBPlainTransport.h"

HRESULT KROZUBPlainTransport::Send(const void* data, std::size_t size) {
  return size == 0 ? S_OK : _writer.Write(data, size);
}

HRESULT KROZUBPlainTransport::Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) {
  return _writer.Commit(info, stored);
}
