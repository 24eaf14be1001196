// KROZUBS3StoreBatch: the batch of an S3 store (see KROZUBStoreBatch). Each writer
// stages its verified stream (stored and acknowledged under a hidden key) at its own
// Commit; the batch's Commit then puts each staged stream under its name, one copy per
// stream. Not atomic across streams: an entry fails alone (a copy refused, the service
// gone) while the others stand, and each entry says whether its stream is stored. A
// batch dropped without Commit removes what its writers staged. Not thread-safe; the
// batch must outlive its writers.
#pragma once

#include <memory>
#include <vector>

#include "KROZUBS3Connection.h"
#include "KROZUBS3StagedObject.h"
#include "KROZUBStreamTypes.h"

class KROZUBS3StoreBatch final : public KROZUBStoreBatch {
 public:
  explicit KROZUBS3StoreBatch(std::shared_ptr<const KROZUBS3Connection> connection);

  HRESULT BeginPut(const KROUnicodeString& name,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override;
  HRESULT Commit(std::vector<KROZUBBatchResult>& results) override;

  // A writer's Commit hands over its staged stream. Throws std::bad_alloc (the staged
  // object is removed then).
  void Queue(const KROUnicodeString& name, std::unique_ptr<KROZUBS3StagedObject> staged,
             const KROZUBStreamInfo& record);

 private:
  struct Entry {
    KROUnicodeString name;
    std::unique_ptr<KROZUBS3StagedObject> staged;
    KROZUBStreamInfo record;
  };

  const std::shared_ptr<const KROZUBS3Connection> _connection;
  std::vector<Entry> _entries;
  bool _committed = false;
};
