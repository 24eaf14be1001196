/*
 * Hashes a stream through the chunk pipeline; Finish drains it first, so the digest covers all
 * pushed bytes.
 */
#include "KROMD5Pipeline.h"

KROMD5Pipeline::KROMD5Pipeline()
    : _pipeline([this](const void* data, std::size_t size) { return _md5.Update(data, size); }) {}

HRESULT KROMD5Pipeline::Update(const void* data, std::size_t size) {
  return _pipeline.Push(data, size);
}

HRESULT KROMD5Pipeline::Finish(KROMD5& digest) {
  const HRESULT hr = _pipeline.Drain();
  return FAILED(hr) ? hr : _md5.Finish(digest);
}
