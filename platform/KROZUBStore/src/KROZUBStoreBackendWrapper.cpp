/*
 * Passes each call unchanged to one backend that it owns and returns that backend's answer. It
 * adds no checks, locking or state of its own, so results, out parameters and failures are those
 * of the target.
 */
#include "KROZUBStoreBackendWrapper.h"

#include <utility>

// Takes ownership of target, which must not be null: the methods use it without a check.
KROZUBStoreBackendWrapper::KROZUBStoreBackendWrapper(std::unique_ptr<KROZUBStoreBackend> target)
    : _target(std::move(target)) {}

HRESULT KROZUBStoreBackendWrapper::BeginPut(const KROUnicodeString& name,
                                            const KROZUBStreamInfo* expected,
                                            std::unique_ptr<KROZUBStreamWriter>& writer) {
  return _target->BeginPut(name, expected, writer);
}

HRESULT KROZUBStoreBackendWrapper::BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch) {
  return _target->BeginBatch(batch);
}

HRESULT KROZUBStoreBackendWrapper::AdoptFile(const KROUnicodeString& name,
                                             const std::string& stagingRoot,
                                             std::string_view relativePath,
                                             const KROZUBStreamInfo& info) {
  return _target->AdoptFile(name, stagingRoot, relativePath, info);
}

HRESULT KROZUBStoreBackendWrapper::Get(const KROUnicodeString& name,
                                       std::unique_ptr<KROZUBStreamReader>& reader) {
  return _target->Get(name, reader);
}

HRESULT KROZUBStoreBackendWrapper::Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) {
  return _target->Stat(name, info);
}

HRESULT KROZUBStoreBackendWrapper::StatMany(std::span<const KROUnicodeString> names,
                                            std::span<KROZUBStatResult> entries) {
  // Handed on whole, not name by name through Stat above, so the target keeps its own way of
  // answering many at once. Behaviour added to Stat therefore does not reach StatMany; the same
  // holds for Remove and RemoveMany.
  return _target->StatMany(names, entries);
}

HRESULT KROZUBStoreBackendWrapper::Remove(const KROUnicodeString& name) {
  return _target->Remove(name);
}

HRESULT KROZUBStoreBackendWrapper::RemoveMany(std::span<const KROUnicodeString> names,
                                              std::span<KROZUBRemoveResult> results) {
  return _target->RemoveMany(names, results);
}

KROUnicodeString KROZUBStoreBackendWrapper::LocalPath(const KROUnicodeString& name) const {
  return _target->LocalPath(name);
}
