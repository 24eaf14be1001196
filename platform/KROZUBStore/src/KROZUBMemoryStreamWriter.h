// KROZUBMemoryStreamWriter: one new stream of a memory store, gathered in memory and
// published by Commit (or, for a writer of a batch, handed to the batch). Nothing is
// visible before then; a failure or destruction before Commit drops the bytes. Write
// fails with E_INVALIDARG for a null buffer of a nonzero size and E_OUTOFMEMORY; Commit
// as KROZUBStreamWriter says. Not thread-safe.
#pragma once

#include <memory>
#include <string>

#include "KROMD5Builder.h"
#include "KROZUBMemoryStreams.h"

class KROZUBMemoryStoreBatch;

class KROZUBMemoryStreamWriter final : public KROZUBStreamWriter {
 public:
  // batch (not owned, may be null) is the batch the stream joins.
  KROZUBMemoryStreamWriter(std::shared_ptr<KROZUBMemoryStreams> streams, std::string name,
                           KROZUBMemoryStoreBatch* batch);

  HRESULT Write(const void* data, std::size_t size) override;
  using KROZUBStreamWriter::Commit;
  HRESULT Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) override;

 private:
  HRESULT Fail(HRESULT hr);

  const std::shared_ptr<KROZUBMemoryStreams> _streams;
  const std::string _name;
  KROZUBMemoryStoreBatch* const _batch;
  std::string _bytes;
  KROMD5Builder _md5;
  HRESULT _failure = S_OK;
  bool _done = false;
};
