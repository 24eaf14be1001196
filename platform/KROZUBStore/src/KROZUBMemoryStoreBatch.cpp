/*
 * Collects the finished streams of several writers and publishes them in one step. Each writer
 * calls Queue from its own Commit; the batch's Commit then reports them in that order and closes
 * the batch to further use.
 */
#include "KROZUBMemoryStoreBatch.h"

#include <new>

#include "KROExceptionResult.h"
#include "KROZUBMemoryStreamWriter.h"
#include "KROZUBStreamName.h"

KROZUBMemoryStoreBatch::KROZUBMemoryStoreBatch(std::shared_ptr<KROZUBMemoryStreams> streams)
    : _streams(std::move(streams)) {}

HRESULT KROZUBMemoryStoreBatch::BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo*,
                                         std::unique_ptr<KROZUBStreamWriter>& writer) {
  writer.reset();
  if (_committed) return STG_E_INVALIDFUNCTION;
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  try {
    writer = std::make_unique<KROZUBMemoryStreamWriter>(_streams, name.str(), this);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

// Keeps _order and _pending in step: when Add runs out of memory the entry just appended is taken
// back, so Commit never reports a stream that was not queued for publishing. The exception goes on
// to the writer, which fails with E_OUTOFMEMORY.
void KROZUBMemoryStoreBatch::Queue(const std::string& name, KROZUBMemoryStreams::Stream stream) {
  _order.emplace_back(name, stream);
  try {
    KROZUBMemoryStreams::Add(_pending, name, std::move(stream));
  } catch (const std::bad_alloc&) {
    _order.pop_back();
    throw;
  }
}

HRESULT KROZUBMemoryStoreBatch::Commit(std::vector<KROZUBBatchResult>& results) {
  if (_committed) return STG_E_INVALIDFUNCTION;
  try {
    // The results are built first, since that allocates; if it throws, nothing is published,
    // results is untouched and _committed stays false, so Commit may be called again.
    std::vector<KROZUBBatchResult> done;
    done.reserve(_order.size());
    for (const auto& [name, stream] : _order)
      done.push_back({KROUnicodeString(name), S_OK, stream->info});
    _streams->Publish(_pending);
    _committed = true;
    _order.clear();
    results = std::move(done);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
