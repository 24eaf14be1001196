// KROZUBMemoryStoreBatch: the batch of a memory store (see KROZUBStoreBatch). Its
// writers hand their verified streams over at their Commit; the batch's Commit publishes
// all of them at once (KROZUBMemoryStreams::Publish), so a reader sees none of them or
// all. Nothing here can fail to become durable: every entry succeeds, unless memory runs
// out before anything is published (E_OUTOFMEMORY, nothing visible). Not thread-safe;
// the batch must outlive its writers.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KROZUBMemoryStreams.h"

class KROZUBMemoryStoreBatch final : public KROZUBStoreBatch {
 public:
  explicit KROZUBMemoryStoreBatch(std::shared_ptr<KROZUBMemoryStreams> streams);

  using KROZUBStoreBatch::BeginPut;
  HRESULT BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo* expected,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override;
  HRESULT Commit(std::vector<KROZUBBatchResult>& results) override;

  // A writer's Commit hands over its verified stream. Throws std::bad_alloc (nothing
  // queued then).
  void Queue(const std::string& name, KROZUBMemoryStreams::Stream stream);

 private:
  const std::shared_ptr<KROZUBMemoryStreams> _streams;
  // The streams in commit order, and the same streams by name for Publish.
  std::vector<std::pair<std::string, KROZUBMemoryStreams::Stream>> _order;
  KROZUBMemoryStreams::Pending _pending;
  bool _committed = false;
};
