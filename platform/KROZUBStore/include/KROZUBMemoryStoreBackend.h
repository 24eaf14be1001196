// KROZUBMemoryStoreBackend: a store kept in the process's memory, for tests and tools
// that need a real store without a disk. It keeps every promise of KROZUBStoreBackend.h
// but durability across the process's end: streams appear whole at their Commit (all of
// a batch at once), storing a name again replaces the stream while open readers keep
// the one they opened, and the size and MD5 recorded are those the bytes had when they
// came. AdoptFile reads the staged file in (under the same path rules as every backend)
// and removes it. LocalPath is always empty: no stream is a file. Such a store is never
// missing.
//
// The library does not register it; a program registers its own scheme for it (see
// KROZUBStoreBackendRegistry), handing out shares of one backend per store. Thread-safe;
// writers, readers and batches do not depend on the backend staying alive.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "KROZUBStoreBackend.h"
#include "KROZUBStore_export.h"

class KROZUBMemoryStreams;

class KROZUBSTORE_EXPORT KROZUBMemoryStoreBackend final : public KROZUBStoreBackend {
 public:
  // A new, empty store. Throws std::bad_alloc.
  KROZUBMemoryStoreBackend();

  // Another backend over the same streams, as a second connection to one store: what
  // either stores, both see. E_OUTOFMEMORY (backend null).
  HRESULT Share(std::unique_ptr<KROZUBStoreBackend>& backend) const;

  using KROZUBStoreBackend::BeginPut;
  HRESULT BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo* expected,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override;
  HRESULT BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch) override;
  HRESULT AdoptFile(const KROUnicodeString& name, const std::string& stagingRoot,
                    std::string_view relativePath, const KROZUBStreamInfo& info) override;
  HRESULT Get(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamReader>& reader) override;
  HRESULT Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) override;
  HRESULT Remove(const KROUnicodeString& name) override;
  KROUnicodeString LocalPath(const KROUnicodeString& name) const override;

 private:
  explicit KROZUBMemoryStoreBackend(std::shared_ptr<KROZUBMemoryStreams> streams);

  const std::shared_ptr<KROZUBMemoryStreams> _streams;
};
