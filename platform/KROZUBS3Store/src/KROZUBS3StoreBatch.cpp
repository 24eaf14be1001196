#include "KROZUBS3StoreBatch.h"

#include <utility>

#include "KROExceptionResult.h"
#include "KROZUBS3StreamWriter.h"
#include "KROZUBStreamName.h"

KROZUBS3StoreBatch::KROZUBS3StoreBatch(std::shared_ptr<const KROZUBS3Connection> connection)
    : _connection(std::move(connection)) {}

HRESULT KROZUBS3StoreBatch::BeginPut(const KROUnicodeString& name,
                                     std::unique_ptr<KROZUBStreamWriter>& writer) {
  writer.reset();
  if (_committed) return STG_E_INVALIDFUNCTION;
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  return KROGuard([&]() -> HRESULT {
    writer = std::make_unique<KROZUBS3StreamWriter>(_connection, name, this);
    return S_OK;
  });
}

void KROZUBS3StoreBatch::Queue(const KROUnicodeString& name,
                               std::unique_ptr<KROZUBS3StagedObject> staged,
                               const KROZUBStreamInfo& record) {
  _entries.push_back({name, std::move(staged), record});
}

HRESULT KROZUBS3StoreBatch::Commit(std::vector<KROZUBBatchResult>& results) {
  if (_committed) return STG_E_INVALIDFUNCTION;
  _committed = true;
  return KROGuard([&]() -> HRESULT {
    results.clear();
    results.reserve(_entries.size());
    HRESULT first = S_OK;
    for (Entry& entry : _entries) {
      const HRESULT hr = entry.staged->Publish(entry.record);
      entry.staged.reset();  // the staged copy goes either way
      results.push_back({entry.name, hr, entry.record});
      if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    _entries.clear();
    return first;
  });
}
