// Helpers for the bulk-upload tests: real local stores configured in a sandbox, source
// files, vault URLs routed to a chosen store, and recording doubles of the transaction
// and the observer.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KROFaultStore.h"
#include "KROIVVSMassiveSend.h"
#include "KROMD5.h"
#include "KROOmxArray.h"
#include "KROOmxSR.h"
#include "KROPLMxStoreCatalog.h"
#include "KROPLMxVVSMassiveSend.h"
#include "KROPLMxVVSUtility.h"
#include "KROTestSupport.h"
#include "KROTrace.h"
#include "KROVVSObserver.h"
#include "KROVVSTransaction.h"
#include "KROVVSUrl.h"
#include "KROZUBStoreService.h"

namespace send_test {

namespace fs = std::filesystem;
using kro_test::ScopedEnv;
using kro_test::TempDir;

inline std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline KROMD5 Md5Of(const std::string& bytes) {
  std::array<std::uint8_t, 16> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr);
  return KROMD5(digest);
}

inline std::string Hex(const KROMD5& md5) {
  char text[33];
  md5.ConvertToHexaString(text, sizeof text);
  return text;
}

// Bytes that differ from file to file and are not all alike.
inline std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned value = seed * 2654435761u + 1;
  for (char& c : bytes) {
    value = value * 1103515245u + 12345u;
    c = static_cast<char>(value >> 16);
  }
  return bytes;
}

inline KROUnicodeString MarshalledName(const KROVVSUrl& url) {
  KROUnicodeString name;
  GetMarshalledZUBUrl(url, name);
  return name;
}

inline std::string Text(const KROVVSUrl& url) { return url.ToUnicodeString().str(); }

// A vault URL with the given physical identifier (32 hex digits) and descriptor fields.
inline KROVVSUrl ZubUrl(const std::string& physOid, const std::string& format,
                        const std::string& name) {
  KROVVSUrl url;
  url.FromString(("zub:(" + physOid + ")SDv1(" + format + ",'" + name + "',1,1,'k','m')").c_str());
  return url;
}

inline std::string PhysOid(unsigned n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032X", n);
  return text;
}

struct StoreSpec {
  StoreSpec(std::string storeName, bool isLargeFile = false, std::string storeFault = {})
      : name(std::move(storeName)), largeFile(isLargeFile), fault(std::move(storeFault)) {}
  std::string name;
  bool largeFile = false;
  // A fault for the store (a query of kro_test::FaultStore, "fail=write&at=2"): the
  // store is then configured as the fault store at its folder.
  std::string fault;
};

// Stores kept in local directories of a sandbox, configured in the repository "Stores"
// of a settings directory of their own; the data directory and the audit log point into
// the sandbox too. Everything is restored at the end of the scope.
class StoreSandbox {
 public:
  explicit StoreSandbox(std::vector<StoreSpec> stores) : _stores(std::move(stores)) {
    Set("KRO_SETTINGS_DIR", (_dir.path() / "settings").string());
    Set("KRO_DATA_DIR", (_dir.path() / "data").string());
    Set("KRO_AUDIT_LOG", std::nullopt);
    // The error records of failing streams are expected; they go beside the stores.
    Set("KRO_ERROR_LOG", (_dir.path() / "errors.log").string());
    Set("KRO_ZUB_COMPRESS_CHECKIN", std::nullopt);
    fs::create_directories(_dir.path() / "settings");
    WriteCatalog();
  }
  StoreSandbox(const StoreSandbox&) = delete;
  StoreSandbox& operator=(const StoreSandbox&) = delete;
  ~StoreSandbox() {
    while (!_env.empty()) _env.pop_back();  // newest first, so each restores the one before
  }

  void Set(const char* name, std::optional<std::string> value) {
    _env.push_back(std::make_unique<ScopedEnv>(name, std::move(value)));
  }

  const fs::path& Root() const { return _dir.path(); }
  fs::path StoreDirectory(const std::string& store) const { return _dir.path() / "stores" / store; }
  // The action URL the store is configured with.
  KROUnicodeString ActionUrl(const std::string& store) const {
    for (const StoreSpec& s : _stores) {
      if (s.name == store && !s.fault.empty()) {
        return KROUnicodeString(kro_test::FaultStore::Url(StoreDirectory(store).string(), s.fault));
      }
    }
    return FolderUrl(store);
  }
  // The store's folder as a plain local store, to look at it without meeting its fault.
  KROUnicodeString FolderUrl(const std::string& store) const {
    return ("file://" + StoreDirectory(store).string()).c_str();
  }

  // A local source file with the bytes, as a file URL.
  KROVVSUrl Source(const std::string& fileName, const std::string& bytes) const {
    const fs::path path = _dir.path() / "sources" / fileName;
    WriteWholeFile(path, bytes);
    return KROVVSUrl::FromFilePath(path.string().c_str());
  }
  // A file URL whose file does not exist.
  KROVVSUrl MissingSource(const std::string& fileName) const {
    return KROVVSUrl::FromFilePath((_dir.path() / "sources" / fileName).string().c_str());
  }

  // A vault URL of an ordinary kind that the catalog places in store (searched among
  // physical identifiers from next on, which then moves past the one taken).
  KROVVSUrl TargetIn(const std::string& store, const std::string& format, const std::string& name) {
    std::vector<KROPLMxStore> stores;
    KROUnicodeString error;
    EXPECT_HR(S_OK, KROPLMxStoreCatalog::Load(stores, error)) << error.str();
    for (int tries = 0; tries < 10000; ++tries) {
      KROVVSUrl url = ZubUrl(PhysOid(++_next), format, name);
      const KROPLMxStore* owner = nullptr;
      if (SUCCEEDED(KROPLMxStoreCatalog::StoreOf(stores, url, owner)) && owner &&
          owner->name.str() == store)
        return url;
    }
    ADD_FAILURE() << "no URL found for store " << store;
    return KROVVSUrl();
  }

  // What the store holds under the URL's marshalled name, or nothing.
  std::optional<KROZUBStreamInfo> Stored(const std::string& store, const KROVVSUrl& target) const {
    std::unique_ptr<KROZUBStoreService> service;
    if (FAILED(KROZUBStoreService::Open(FolderUrl(store), service))) return std::nullopt;
    KROZUBStreamInfo info;
    if (FAILED(service->Stat(MarshalledName(target), info))) return std::nullopt;
    return info;
  }
  // Whether the store holds exactly these bytes under the URL: its recorded size and MD5
  // and the bytes of the stored file.
  ::testing::AssertionResult Holds(const std::string& store, const KROVVSUrl& target,
                                   const std::string& bytes) const {
    const auto info = Stored(store, target);
    if (!info)
      return ::testing::AssertionFailure() << store << " holds nothing for " << Text(target);
    if (info->size != bytes.size() || !(info->md5 == Md5Of(bytes)))
      return ::testing::AssertionFailure() << store << " holds " << info->size << " bytes, MD5 "
                                           << Hex(info->md5) << " for " << Text(target);
    const fs::path file = StoreDirectory(store) / MarshalledName(target).str();
    if (Hex(Md5Of(ReadWholeFile(file))) != Hex(Md5Of(bytes)))
      return ::testing::AssertionFailure() << "the stored file differs from its record";
    return ::testing::AssertionSuccess();
  }
  // The stream names visible in the store (hidden records and temporary files aside).
  std::vector<std::string> StreamNames(const std::string& store) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(StoreDirectory(store), ec)) {
      const std::string name = entry.path().filename().string();
      if (!name.empty() && name[0] != '.') names.push_back(name);
    }
    return names;
  }

  // The receipt text the client gives for streams stored in a store, in their order.
  std::string Receipt(const std::string& store,
                      const std::vector<std::pair<KROVVSUrl, std::string>>& streams,
                      const char* countKey) const {
    std::string entries;
    std::uint64_t bytes = 0;
    for (const auto& [url, content] : streams) {
      entries += MarshalledName(url).str() + ":" + std::to_string(content.size()) + ":" +
                 Hex(Md5Of(content)) + ";";
      bytes += content.size();
    }
    return "ZUBReceipt;store=" + ActionUrl(store).str() + ";" + countKey + "=" +
           std::to_string(streams.size()) + ";bytes=" + std::to_string(bytes) + ";" + entries;
  }

 private:
  void WriteCatalog() const {
    kro_test::FaultStore::Register();
    std::string json = "{\"stores\": [";
    for (std::size_t i = 0; i < _stores.size(); ++i) {
      const StoreSpec& s = _stores[i];
      fs::create_directories(StoreDirectory(s.name));
      json += std::string(i ? ", " : "") + "{\"name\": \"" + s.name + "\", \"actionUrl\": \"" +
              ActionUrl(s.name).str() + "\", \"kind\": \"" +
              (s.largeFile ? "largefile" : "ordinary") + "\", \"secret\": \"test-secret-of-" +
              s.name + "\"}";
    }
    json += "]}";
    WriteWholeFile(_dir.path() / "settings" / "Stores.json", json);
    fs::permissions(_dir.path() / "settings" / "Stores.json",
                    fs::perms::owner_read | fs::perms::owner_write);
  }

  TempDir _dir;
  std::vector<StoreSpec> _stores;
  std::vector<std::unique_ptr<ScopedEnv>> _env;
  unsigned _next = 0;
};

// The module's trace channel, alone, into a file of its own for the scope.
class TraceCapture {
 public:
  TraceCapture()
      : _channels("KRO_TRACE", "PLMxVVS"),
        _target("KRO_TRACE_FILE", (_dir.path() / "trace.log").string()) {
    KROTrace::ReloadSettings();
  }
  ~TraceCapture() { KROTrace::ReloadSettings(); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::string Text() const { return ReadWholeFile(_dir.path() / "trace.log"); }

 private:
  TempDir _dir;
  ScopedEnv _channels;
  ScopedEnv _target;
};

// The object modeler's XML trace records, into a file of their own for the scope.
class XmlCapture {
 public:
  XmlCapture() : _target("KRO_XML_TRACE", (_dir.path() / "xml.log").string()) {}
  std::string Text() const { return ReadWholeFile(_dir.path() / "xml.log"); }

 private:
  TempDir _dir;
  ScopedEnv _target;
};

// The audit records, into a file of their own for the scope.
class AuditCapture {
 public:
  AuditCapture() : _target("KRO_AUDIT_LOG", (_dir.path() / "audit.log").string()) {}
  std::string Text() const { return ReadWholeFile(_dir.path() / "audit.log"); }

 private:
  TempDir _dir;
  ScopedEnv _target;
};

// Whether the pieces appear in text in this order, without overlapping.
inline ::testing::AssertionResult InOrder(const std::string& text,
                                          const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    const std::size_t found = text.find(piece, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "missing, or out of order: [" << piece << "]\nin:\n"
                                           << text;
    at = found + piece.size();
  }
  return ::testing::AssertionSuccess();
}

inline int Occurrences(const std::string& text, const std::string& piece) {
  int count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + piece.size()))
    ++count;
  return count;
}

// A transaction that remembers every value written, in order.
class RecordingTransaction : public KROVVSTransaction {
 public:
  using KROVVSTransaction::KROVVSTransaction;
  HRESULT SetTransactionValue(const KROUnicodeString& key, const KROUnicodeString& value) override {
    writes.emplace_back(key.str(), value.str());
    return KROVVSTransaction::SetTransactionValue(key, value);
  }
  std::vector<std::pair<std::string, std::string>> writes;
};

// An observer that records the events of a transfer (status updates only counted).
class RecordingObserver : public KROVVSObserver {
 public:
  HRESULT Start(std::uint64_t totalSize, int streamCount) override {
    events.push_back("Start(" + std::to_string(totalSize) + "," + std::to_string(streamCount) +
                     ")");
    return S_OK;
  }
  HRESULT StartFile(KROUnicodeString fileName, std::uint64_t size) override {
    events.push_back("StartFile(" + fileName.str() + "," + std::to_string(size) + ")");
    return S_OK;
  }
  HRESULT EndFile() override {
    events.push_back("EndFile");
    return S_OK;
  }
  HRESULT UpdateStatus(std::uint32_t) override {
    ++updates;
    return S_OK;
  }
  HRESULT End() override {
    events.push_back("End");
    return S_OK;
  }
  HRESULT PushError(KROUnicodeString& file, KROUnicodeString& message) override {
    events.push_back("PushError(" + file.str() + ")");
    errors.push_back(message.str());
    return S_OK;
  }
  std::vector<std::string> events;
  std::vector<std::string> errors;  // the message of each PushError
  int updates = 0;
};

// The massive send made as the factory makes it, for tests that need no factory.
class TestSend final : public KROPLMxVVSMassiveSend {
 public:
  explicit TestSend(KROVVSTransaction* transaction)
      : KROPLMxVVSMassiveSend(transaction, "kro-local", "kro-vault") {}
};

inline KROOmxSR<KROIVVSMassiveSend> MakeSend(KROVVSTransaction* transaction) {
  return KROOmxSR<KROIVVSMassiveSend>::Adopt(new TestSend(transaction));
}

// Builds the parallel arrays of a request.
struct Request {
  KROOmxArray<KROVVSUrl> from;
  KROOmxArray<KROVVSUrl> to;
  KROOmxArray<KROMD5> md5s;
  void Add(const KROVVSUrl& source, const KROVVSUrl& target) {
    from.Append(source);
    to.Append(target);
  }
  HRESULT Send(KROIVVSMassiveSend& send, KROVVSObserver& observer) const {
    return send.Send(from, md5s, to, observer, 0, nullptr, KROIVVSMassiveSend::ContinueOnError);
  }
};

}  // namespace send_test
