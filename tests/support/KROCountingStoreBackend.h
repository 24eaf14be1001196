// A store backend that counts the calls made of it, per operation and per stream name,
// and hands each to the backend it wraps: tests ask how often a layer above reached the
// store (once per name, never for a refused ticket, ...). The counts live apart from the
// backend, so a test keeps reading them after handing the backend to a service.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "KROZUBStoreBackendWrapper.h"

namespace kro_test {

// Calls per operation ("BeginPut", "BeginBatch", "AdoptFile", "Get", "Stat",
// "StatMany": once per name, "LocalPath") and per operation and name. Thread-safe.
class StoreCallCounts {
 public:
  void Count(const char* operation, const std::string& name) {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_calls[operation];
    if (!name.empty()) ++_byName[{operation, name}];
  }
  int Of(const std::string& operation) const {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _calls.find(operation);
    return found == _calls.end() ? 0 : found->second;
  }
  int Of(const std::string& operation, const std::string& name) const {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _byName.find({operation, name});
    return found == _byName.end() ? 0 : found->second;
  }
  int Total() const {
    std::lock_guard<std::mutex> lock(_mutex);
    int total = 0;
    for (const auto& entry : _calls) total += entry.second;
    return total;
  }

 private:
  mutable std::mutex _mutex;
  std::map<std::string, int> _calls;
  std::map<std::pair<std::string, std::string>, int> _byName;
};

class CountingStoreBackend final : public KROZUBStoreBackendWrapper {
 public:
  CountingStoreBackend(std::unique_ptr<KROZUBStoreBackend> target,
                       std::shared_ptr<StoreCallCounts> counts)
      : KROZUBStoreBackendWrapper(std::move(target)), _counts(std::move(counts)) {}

  using KROZUBStoreBackendWrapper::BeginPut;
  HRESULT BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo* expected,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override {
    _counts->Count("BeginPut", name.str());
    return KROZUBStoreBackendWrapper::BeginPut(name, expected, writer);
  }
  HRESULT BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch) override {
    _counts->Count("BeginBatch", {});
    return KROZUBStoreBackendWrapper::BeginBatch(batch);
  }
  HRESULT AdoptFile(const KROUnicodeString& name, const std::string& stagingRoot,
                    std::string_view relativePath, const KROZUBStreamInfo& info) override {
    _counts->Count("AdoptFile", name.str());
    return KROZUBStoreBackendWrapper::AdoptFile(name, stagingRoot, relativePath, info);
  }
  HRESULT Get(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamReader>& reader) override {
    _counts->Count("Get", name.str());
    return KROZUBStoreBackendWrapper::Get(name, reader);
  }
  HRESULT Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) override {
    _counts->Count("Stat", name.str());
    return KROZUBStoreBackendWrapper::Stat(name, info);
  }
  HRESULT StatMany(std::span<const KROUnicodeString> names,
                   std::span<KROZUBStatResult> entries) override {
    for (const KROUnicodeString& name : names) _counts->Count("StatMany", name.str());
    return KROZUBStoreBackendWrapper::StatMany(names, entries);
  }
  KROUnicodeString LocalPath(const KROUnicodeString& name) const override {
    _counts->Count("LocalPath", name.str());
    return KROZUBStoreBackendWrapper::LocalPath(name);
  }

 private:
  const std::shared_ptr<StoreCallCounts> _counts;
};

}  // namespace kro_test
