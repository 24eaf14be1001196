// KROZUBStoreBackendWrapper: a backend that hands every call to another one, so that a
// backend differing in one operation (a test double that fails or counts it, a cache in
// front of a remote store) overrides that operation alone and inherits the rest.
//
// Failure codes, ownership and threads are the target's (KROZUBStoreBackend.h): the
// wrapper adds none and changes nothing it forwards. It owns its target. Thread-safe as
// far as the target is and the overrides are.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "KROZUBStoreBackend.h"
#include "KROZUBStore_export.h"

class KROZUBSTORE_EXPORT KROZUBStoreBackendWrapper : public KROZUBStoreBackend {
 public:
  // target must not be null.
  explicit KROZUBStoreBackendWrapper(std::unique_ptr<KROZUBStoreBackend> target);

  using KROZUBStoreBackend::BeginPut;
  HRESULT BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo* expected,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override;
  HRESULT BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch) override;
  HRESULT AdoptFile(const KROUnicodeString& name, const std::string& stagingRoot,
                    std::string_view relativePath, const KROZUBStreamInfo& info) override;
  HRESULT Get(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamReader>& reader) override;
  HRESULT Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) override;
  HRESULT StatMany(std::span<const KROUnicodeString> names,
                   std::span<KROZUBStatResult> entries) override;
  HRESULT Remove(const KROUnicodeString& name) override;
  HRESULT RemoveMany(std::span<const KROUnicodeString> names,
                     std::span<KROZUBRemoveResult> results) override;
  KROUnicodeString LocalPath(const KROUnicodeString& name) const override;

  KROZUBStoreBackend& Target() const { return *_target; }

 private:
  const std::unique_ptr<KROZUBStoreBackend> _target;
};
