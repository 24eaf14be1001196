/*
 * Collects streams and makes them visible together in Commit. An entry waits in one of three
 * forms: bytes held in memory, a staged object to be published, or a multipart upload to be
 * completed. Writers made by BeginPut get a pointer to the batch, so it must outlive them. Commit
 * runs once, stores the entries in parallel and does not undo those that succeeded when others
 * fail.
 */
#include "KROZUBS3StoreBatch.h"

#include <utility>

#include "KROExceptionResult.h"
#include "KROParallel.h"
#include "KROThreadError.h"
#include "KROZUBS3MultipartUpload.h"
#include "KROZUBS3StreamWriter.h"
#include "KROZUBS3WholePut.h"
#include "KROZUBStreamName.h"

KROZUBS3StoreBatch::KROZUBS3StoreBatch(std::shared_ptr<const KROZUBS3Connection> connection)
    : _connection(std::move(connection)) {}

HRESULT KROZUBS3StoreBatch::BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo* expected,
                                     std::unique_ptr<KROZUBStreamWriter>& writer) {
  writer.reset();
  if (_committed) return STG_E_INVALIDFUNCTION;
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  if (expected != nullptr) {
    const HRESULT fits = KROZUBS3MultipartUpload::CheckLength(
        "Storing", name, _connection->StoreName(), expected->size);
    if (FAILED(fits)) return fits;
  }
  return KROGuard([&]() -> HRESULT {
    writer = std::make_unique<KROZUBS3StreamWriter>(_connection, name, expected, this);
    return S_OK;
  });
}

// On false, bytes is untouched and nothing is queued, so the caller still has the content to store
// another way.
bool KROZUBS3StoreBatch::Hold(const KROUnicodeString& name, std::vector<char>& bytes,
                              const KROZUBStreamInfo& record) {
  // What the buffer takes in memory, not only what it holds.
  const std::size_t cost = bytes.capacity();
  // _held never exceeds kHeldBytes, so the subtraction cannot wrap, while adding cost to _held
  // might. With a limit of 100 and 70 held, a cost of 30 is taken and 31 refused.
  if (cost > kHeldBytes - _held) return false;
  _entries.push_back({name, record, {}, nullptr, nullptr});
  _entries.back().bytes.swap(bytes);
  _held += cost;
  return true;
}

void KROZUBS3StoreBatch::Queue(const KROUnicodeString& name,
                               std::unique_ptr<KROZUBS3StagedObject> staged,
                               const KROZUBStreamInfo& record) {
  _entries.push_back({name, record, {}, std::move(staged), nullptr});
}

void KROZUBS3StoreBatch::Queue(const KROUnicodeString& name,
                               std::unique_ptr<KROZUBS3MultipartUpload> upload,
                               const KROZUBStreamInfo& record) {
  _entries.push_back({name, record, {}, nullptr, std::move(upload)});
}

HRESULT KROZUBS3StoreBatch::Store(Entry& entry) const {
  if (entry.upload) {
    const HRESULT hr = entry.upload->Complete();
    entry.upload.reset();  // aborted unless complete
    return hr;
  }
  if (entry.staged) {
    const HRESULT hr = entry.staged->Publish(entry.record);
    entry.staged.reset();  // the staged copy goes either way
    return hr;
  }
  const HRESULT hr =
      KROZUBS3WholePut::Put(*_connection, _connection->KeyOf(entry.name.str()), entry.bytes.data(),
                            entry.bytes.size(), entry.record, "Storing", entry.name);
  // Assigning a new vector gives the memory back now; clear() would keep the capacity until the
  // whole batch is done.
  entry.bytes = std::vector<char>();
  return hr;
}

HRESULT KROZUBS3StoreBatch::Commit(std::vector<KROZUBBatchResult>& results) {
  if (_committed) return STG_E_INVALIDFUNCTION;
  // Set before any work, so a Commit that fails midway cannot be repeated over entries already
  // stored and released.
  _committed = true;
  return KROGuard([&]() -> HRESULT {
    results.clear();
    results.reserve(_entries.size());
    // E_FAIL stands until an entry's own result replaces it, so one whose storing throws still
    // counts as failed.
    for (const Entry& entry : _entries) results.push_back({entry.name, E_FAIL, entry.record});
    // Each failure's text is recorded on the thread that stored it; the first in commit
    // order is recorded again here.
    std::vector<KROUnicodeString> texts(_entries.size());
    // Each call touches only the slots of its own index in _entries, texts and results, which
    // therefore need no lock but must not be resized meanwhile.
    KROParallel::ForEach(_entries.size(), kInFlight, [&](std::size_t index, std::size_t) {
      KROGuardQuietly([&] {
        const HRESULT hr = Store(_entries[index]);
        // The text is taken only if the thread's recorded code matches; otherwise it could belong
        // to an earlier failure.
        if (FAILED(hr) && KROThreadError::Code() == hr) texts[index] = KROThreadError::Text();
        results[index].result = hr;
      });
    });
    _entries.clear();
    _held = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (FAILED(results[i].result)) return KROThreadError::Set(results[i].result, texts[i]);
    }
    return S_OK;
  });
}
