// The fault store: a local store (the "file" backend at a folder) that fails on cue, for
// tests that need a store to run out of space, lose its disk or die in the middle of a
// stream, without a small file system, a read-only mount or a chmod that root ignores.
//
// Its action URL names the folder and the fault:
//   fault:///absolute/folder[?fail=<operation>[&at=<n>][&after=<k>][&code=<code>]][&slow=<ms>]
//   operation  put     starting a stream (BeginPut of the store or of a batch)
//              write   a Write of a stream's bytes
//              commit  a stream's own Commit (nothing of it is stored)
//              batch   a batch's Commit, as a failed sync: nothing of the batch becomes
//                      visible and every entry carries the failure
//              adopt   taking a staged file in (nothing is taken)
//              get     opening a stored stream
//              read    a Read of a stored stream's bytes
//   at=n       the n-th such call this store's URL sees in the program (from 1; default 1)
//   after=k    for write and read: the stream dies after k bytes (a writer takes k bytes
//              and fails at the write that brings more, a reader of a longer stream
//              gives k bytes and then fails); with at=n only the n-th stream opened,
//              without at every stream
//   code       full (STG_E_MEDIUMFULL), denied (STG_E_ACCESSDENIED), io (STG_E_WRITEFAULT,
//              for get and read STG_E_READFAULT), missing (KRO_E_ZUB_STORE_MISSING);
//              default full for put and write, io for the others
//   slow=ms    a batch's Commit and an AdoptFile first wait ms milliseconds (a store
//              that needs long to finish its work, as an object store does), with or
//              without a fault
// Without a query every call goes through to the folder's store. A call is counted by
// the URL's text, over every backend the registry opens for it, so "the third write"
// means the third the store sees whichever connection made it. Register() makes the
// registry serve "fault" (once per program); Tripped(url) tells how many faults fired,
// so that a test knows its fault was reached.
#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "KROThreadError.h"
#include "KROZUBStoreBackendRegistry.h"
#include "KROZUBStoreBackendWrapper.h"

namespace kro_test {

class FaultStore {
 public:
  enum class Operation { None, Put, Write, Commit, Batch, Adopt, Get, Read };

  struct Plan {
    Operation operation = Operation::None;
    std::uint64_t at = 1;
    bool atGiven = false;
    std::optional<std::uint64_t> after;
    HRESULT code = S_OK;
    std::uint64_t slowMilliseconds = 0;
  };

  // What one store URL has seen, shared by every backend opened for it. Thread-safe.
  class State {
   public:
    explicit State(Plan given) : plan(given) {}
    const Plan plan;

    // Counts a call of operation; true when it is the one that fails.
    bool Hit(Operation operation) {
      if (operation != plan.operation || plan.after) return false;
      std::lock_guard<std::mutex> lock(_mutex);
      return ++_calls == plan.at && Trip();
    }
    // Counts a stream opened for operation (write or read); the bytes it may pass before
    // it dies, when it is to die.
    std::optional<std::uint64_t> Opened(Operation operation) {
      if (operation != plan.operation || !plan.after) return std::nullopt;
      std::lock_guard<std::mutex> lock(_mutex);
      ++_calls;
      if (plan.atGiven && _calls != plan.at) return std::nullopt;
      return plan.after;
    }
    void Died() {
      std::lock_guard<std::mutex> lock(_mutex);
      Trip();
    }
    // The wait of a slow operation.
    void Slow() const {
      std::this_thread::sleep_for(std::chrono::milliseconds(plan.slowMilliseconds));
    }
    int Tripped() const {
      std::lock_guard<std::mutex> lock(_mutex);
      return _tripped;
    }

   private:
    bool Trip() {
      ++_tripped;
      return true;
    }
    mutable std::mutex _mutex;
    std::uint64_t _calls = 0;
    int _tripped = 0;
  };

  // Makes the backend registry serve "fault"; later calls do nothing.
  static void Register() { Table(); }

  // The action URL of the fault store at folder with query (without "?"; empty: no fault).
  static std::string Url(const std::string& folder, const std::string& query = {}) {
    return "fault://" + folder + (query.empty() ? "" : "?" + query);
  }

  // The text a write fault records for the calling thread, as a real store's failure
  // names the stream and the reason.
  static std::string WriteFaultReason(const std::string& name) {
    return "the fault store's planned write fault hit stream '" + name + "'";
  }

  // How many faults the store at url has injected so far.
  static int Tripped(const std::string& url) {
    Stores& stores = Table();
    std::lock_guard<std::mutex> lock(stores.mutex);
    const auto found = stores.states.find(url);
    return found == stores.states.end() ? 0 : found->second->Tripped();
  }

  // The plan a query asks for; E_INVALIDARG for one of another form.
  static HRESULT Parse(std::string_view query, Plan& plan) {
    plan = {};
    std::optional<std::string_view> code;
    while (!query.empty()) {
      const std::size_t amp = query.find('&');
      const std::string_view pair = query.substr(0, amp);
      query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
      const std::size_t eq = pair.find('=');
      if (eq == std::string_view::npos) return E_INVALIDARG;
      const std::string_view key = pair.substr(0, eq), value = pair.substr(eq + 1);
      if (key == "fail") {
        static const std::map<std::string_view, Operation> kOperations = {
            {"put", Operation::Put},     {"write", Operation::Write}, {"commit", Operation::Commit},
            {"batch", Operation::Batch}, {"adopt", Operation::Adopt}, {"get", Operation::Get},
            {"read", Operation::Read}};
        const auto found = kOperations.find(value);
        if (found == kOperations.end()) return E_INVALIDARG;
        plan.operation = found->second;
      } else if (key == "at" || key == "after" || key == "slow") {
        std::uint64_t number = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), number);
        if (error != std::errc() || end != value.data() + value.size()) return E_INVALIDARG;
        if (key == "at") {
          if (number == 0) return E_INVALIDARG;
          plan.at = number;
          plan.atGiven = true;
        } else if (key == "slow") {
          plan.slowMilliseconds = number;
        } else {
          plan.after = number;
        }
      } else if (key == "code") {
        code = value;
      } else {
        return E_INVALIDARG;
      }
    }
    const bool streams = plan.operation == Operation::Write || plan.operation == Operation::Read;
    if (plan.after && !streams) return E_INVALIDARG;
    const bool reading = plan.operation == Operation::Get || plan.operation == Operation::Read;
    const bool starting = plan.operation == Operation::Put || plan.operation == Operation::Write;
    const std::string_view name = code ? *code : (starting ? "full" : "io");
    if (name == "full")
      plan.code = STG_E_MEDIUMFULL;
    else if (name == "denied")
      plan.code = STG_E_ACCESSDENIED;
    else if (name == "io")
      plan.code = reading ? STG_E_READFAULT : STG_E_WRITEFAULT;
    else if (name == "missing")
      plan.code = KRO_E_ZUB_STORE_MISSING;
    else
      return E_INVALIDARG;
    return S_OK;
  }

 private:
  class Writer;
  class Batch;
  class Reader;
  class Backend;

  struct Stores {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<State>> states;
  };

  static HRESULT Open(Stores& stores, const KROUnicodeString& url,
                      std::unique_ptr<KROZUBStoreBackend>& backend);

  static Stores& Table() {
    static Stores* stores = [] {
      auto* made = new Stores;  // never destroyed: backends may be opened until the program ends
      KROZUBStoreBackendRegistry::Register(
          "fault",
          [made](const KROUnicodeString& url, std::unique_ptr<KROZUBStoreBackend>& backend) {
            return Open(*made, url, backend);
          });
      return made;
    }();
    return *stores;
  }
};

// A stream's bytes on their way to the store, failing where the plan says.
class FaultStore::Writer final : public KROZUBStreamWriter {
 public:
  Writer(std::unique_ptr<KROZUBStreamWriter> target, std::shared_ptr<State> state, std::string name,
         FaultStore::Batch* batch)
      : _target(std::move(target)),
        _state(std::move(state)),
        _name(std::move(name)),
        _batch(batch),
        _dieAfter(_state->Opened(Operation::Write)) {}

  HRESULT Write(const void* data, std::size_t size) override {
    if (FAILED(_failure)) return _failure;
    if (_dieAfter && _written + size > *_dieAfter) {
      const std::size_t part = static_cast<std::size_t>(*_dieAfter - _written);
      if (part != 0) _target->Write(data, part);
      _state->Died();
      return _failure =
                 KROThreadError::Set(_state->plan.code, KROUnicodeString(WriteFaultReason(_name)));
    }
    if (_state->Hit(Operation::Write)) {
      return _failure =
                 KROThreadError::Set(_state->plan.code, KROUnicodeString(WriteFaultReason(_name)));
    }
    _written += size;
    return _target->Write(data, size);
  }
  using KROZUBStreamWriter::Commit;
  HRESULT Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) override;

 private:
  std::unique_ptr<KROZUBStreamWriter> _target;
  std::shared_ptr<State> _state;
  std::string _name;
  FaultStore::Batch* _batch;
  std::optional<std::uint64_t> _dieAfter;
  std::uint64_t _written = 0;
  HRESULT _failure = S_OK;
};

class FaultStore::Batch final : public KROZUBStoreBatch {
 public:
  Batch(std::unique_ptr<KROZUBStoreBatch> target, std::shared_ptr<State> state)
      : _target(std::move(target)), _state(std::move(state)) {}

  using KROZUBStoreBatch::BeginPut;
  HRESULT BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo* expected,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override {
    writer.reset();
    if (_state->Hit(Operation::Put)) return _state->plan.code;
    std::unique_ptr<KROZUBStreamWriter> inner;
    const HRESULT hr = _target->BeginPut(name, expected, inner);
    if (SUCCEEDED(hr))
      writer = std::make_unique<Writer>(std::move(inner), _state, name.str(), this);
    return hr;
  }
  HRESULT Commit(std::vector<KROZUBBatchResult>& results) override {
    _state->Slow();
    if (!_state->Hit(Operation::Batch)) return _target->Commit(results);
    // As a sync that failed: the target batch is never committed, so its streams go
    // with it, and every entry says so.
    results.clear();
    for (const std::string& name : _committed)
      results.push_back({KROUnicodeString(name), _state->plan.code, {}});
    return _state->plan.code;
  }
  void Committed(const std::string& name) { _committed.push_back(name); }

 private:
  std::unique_ptr<KROZUBStoreBatch> _target;
  std::shared_ptr<State> _state;
  std::vector<std::string> _committed;
};

inline HRESULT FaultStore::Writer::Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) {
  if (FAILED(_failure)) return _failure;
  if (_state->Hit(Operation::Commit)) return _failure = _state->plan.code;
  const HRESULT hr = _target->Commit(info, stored);
  if (SUCCEEDED(hr) && _batch != nullptr) _batch->Committed(_name);
  return hr;
}

class FaultStore::Reader final : public KROZUBStreamReader {
 public:
  Reader(std::unique_ptr<KROZUBStreamReader> target, std::shared_ptr<State> state)
      : _target(std::move(target)),
        _state(std::move(state)),
        _dieAfter(_state->Opened(Operation::Read)) {}

  HRESULT Read(void* data, std::size_t size, std::size_t* read) override {
    if (read != nullptr) *read = 0;
    if (_dieAfter) {
      if (_delivered >= *_dieAfter && _delivered < _target->Info().size) {
        _state->Died();
        return _state->plan.code;
      }
      size = static_cast<std::size_t>(std::min<std::uint64_t>(size, *_dieAfter - _delivered));
    } else if (_state->Hit(Operation::Read)) {
      return _state->plan.code;
    }
    const HRESULT hr = _target->Read(data, size, read);
    if (SUCCEEDED(hr) && read != nullptr) _delivered += *read;
    return hr;
  }
  const KROZUBStreamInfo& Info() const override { return _target->Info(); }

 private:
  std::unique_ptr<KROZUBStreamReader> _target;
  std::shared_ptr<State> _state;
  std::optional<std::uint64_t> _dieAfter;
  std::uint64_t _delivered = 0;
};

class FaultStore::Backend final : public KROZUBStoreBackendWrapper {
 public:
  Backend(std::unique_ptr<KROZUBStoreBackend> target, std::shared_ptr<State> state)
      : KROZUBStoreBackendWrapper(std::move(target)), _state(std::move(state)) {}

  using KROZUBStoreBackendWrapper::BeginPut;
  HRESULT BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo* expected,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override {
    writer.reset();
    if (_state->Hit(Operation::Put)) return _state->plan.code;
    std::unique_ptr<KROZUBStreamWriter> inner;
    const HRESULT hr = KROZUBStoreBackendWrapper::BeginPut(name, expected, inner);
    if (SUCCEEDED(hr))
      writer = std::make_unique<Writer>(std::move(inner), _state, name.str(), nullptr);
    return hr;
  }
  HRESULT BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch) override {
    batch.reset();
    std::unique_ptr<KROZUBStoreBatch> inner;
    const HRESULT hr = KROZUBStoreBackendWrapper::BeginBatch(inner);
    if (SUCCEEDED(hr)) batch = std::make_unique<Batch>(std::move(inner), _state);
    return hr;
  }
  HRESULT AdoptFile(const KROUnicodeString& name, const std::string& stagingRoot,
                    std::string_view relativePath, const KROZUBStreamInfo& info) override {
    _state->Slow();
    if (_state->Hit(Operation::Adopt)) return _state->plan.code;
    return KROZUBStoreBackendWrapper::AdoptFile(name, stagingRoot, relativePath, info);
  }
  HRESULT Get(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamReader>& reader) override {
    reader.reset();
    if (_state->Hit(Operation::Get)) return _state->plan.code;
    std::unique_ptr<KROZUBStreamReader> inner;
    const HRESULT hr = KROZUBStoreBackendWrapper::Get(name, inner);
    if (SUCCEEDED(hr)) reader = std::make_unique<Reader>(std::move(inner), _state);
    return hr;
  }

 private:
  std::shared_ptr<State> _state;
};

inline HRESULT FaultStore::Open(Stores& stores, const KROUnicodeString& url,
                                std::unique_ptr<KROZUBStoreBackend>& backend) {
  backend.reset();
  constexpr std::string_view kPrefix = "fault://";
  const std::string_view text = url.view();
  if (text.substr(0, kPrefix.size()) != kPrefix) return E_INVALIDARG;
  const std::size_t question = text.find('?');
  const std::string_view folder = text.substr(kPrefix.size(), question - kPrefix.size());
  Plan plan;
  if (question != std::string_view::npos && FAILED(Parse(text.substr(question + 1), plan)))
    return E_INVALIDARG;
  std::unique_ptr<KROZUBStoreBackend> local;
  if (const HRESULT hr = KROZUBStoreBackendRegistry::Open(
          KROUnicodeString("file://" + std::string(folder)), local);
      FAILED(hr)) {
    return hr;
  }
  std::shared_ptr<State> state;
  {
    std::lock_guard<std::mutex> lock(stores.mutex);
    std::shared_ptr<State>& slot = stores.states[url.str()];
    if (!slot) slot = std::make_shared<State>(plan);
    state = slot;
  }
  backend = std::make_unique<Backend>(std::move(local), std::move(state));
  return S_OK;
}

}  // namespace kro_test
