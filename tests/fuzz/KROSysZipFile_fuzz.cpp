// Fuzzes the zip reader and the module's archive extraction with archives of any bytes.
// The reader never delivers more than an entry's listed size and ends an entry only
// after all of it was read and checked; an extraction that succeeds wrote every entry,
// whole and exactly as the reader reads it, and every destination it took is released.
// Input: the archive file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KROFuzzSupport.h"
#include "KROPLMxVVSArchiveExtraction.h"
#include "KROSysZipFile.h"

namespace {

// Bytes an input may make the harness hold, over all entries: an archive of a few KB can
// inflate to gigabytes.
constexpr std::size_t kBudget = 32u * 1024 * 1024;

struct Listing {
  bool listed = false;
  std::vector<KROUnicodeString> names;
  std::vector<std::uint64_t> sizes;
  // Content of each name read to its checked end (the first entry of a name: entries
  // are opened by name).
  std::map<std::string, std::string> complete;
};

Listing ReadAll(const KROUnicodeString& path) {
  Listing listing;
  KROSysZipFile zip(1);
  HRESULT hr = zip.OpenZip(path, 3, 0);
  KRO_FUZZ_CHECK(hr == S_OK || hr == E_FAIL);
  if (hr != S_OK) return listing;
  KRO_FUZZ_CHECK(zip.OpenZip(path, 3, 0) == STG_E_INVALIDFUNCTION);
  hr = zip.BrowseZip(listing.names, listing.sizes);
  KRO_FUZZ_CHECK(hr == S_OK || hr == E_FAIL);
  listing.listed = hr == S_OK;
  KRO_FUZZ_CHECK(listing.names.size() == listing.sizes.size());

  std::size_t held = 0;
  std::vector<char> buffer(65536);
  for (std::size_t i = 0; i < listing.names.size() && held <= kBudget; ++i) {
    const std::string name = listing.names[i].str();
    const std::size_t first = static_cast<std::size_t>(
        std::find(listing.names.begin(), listing.names.end(), listing.names[i]) -
        listing.names.begin());
    if (first != i) continue;
    hr = zip.OpenFileInZip(listing.names[i], 0, 0);
    KRO_FUZZ_CHECK(hr == S_OK || hr == E_FAIL);
    if (hr != S_OK) continue;
    KRO_FUZZ_CHECK(zip.OpenFileInZip(listing.names[i], 0, 0) == STG_E_INVALIDFUNCTION);
    // Chunk sizes vary with the entry, so ends fall on and off chunk boundaries.
    const std::uint32_t chunk =
        1 + static_cast<std::uint32_t>((i * 7919 + listing.sizes[i]) % buffer.size());
    std::string content;
    bool ended = false;
    while (held <= kBudget) {
      std::uint32_t read = 12345;
      hr = zip.ReadBufferInZip(buffer.data(), chunk, &read);
      if (FAILED(hr)) {
        KRO_FUZZ_CHECK(hr == E_FAIL && read == 0);
        break;
      }
      KRO_FUZZ_CHECK(read <= chunk);
      content.append(buffer.data(), read);
      held += read;
      KRO_FUZZ_CHECK(content.size() <= listing.sizes[i]);
      if (read == 0) {
        ended = true;
        break;
      }
    }
    // An entry ends only at its listed size.
    if (ended) {
      KRO_FUZZ_CHECK(content.size() == listing.sizes[i]);
      listing.complete[name] = std::move(content);
    }
    zip.CloseFileInZip();
    std::uint32_t read = 0;
    KRO_FUZZ_CHECK(zip.ReadBufferInZip(buffer.data(), chunk, &read) == STG_E_INVALIDHANDLE);
  }
  KRO_FUZZ_CHECK(zip.Close(0) == S_OK);
  KRO_FUZZ_CHECK(zip.Close(0) == S_FALSE);
  return listing;
}

// A destination in memory that holds at most what is left of the budget.
class MemoryDestination final : public KROILockBytes2 {
 public:
  explicit MemoryDestination(std::size_t& held) : _held(held) {}
  std::string content;
  int refs = 0;
  bool open = false;

  HRESULT QueryInterface(const IID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override {
    KRO_FUZZ_CHECK(refs > 0);
    return static_cast<ULONG>(--refs);
  }
  HRESULT ReadAt(std::uint64_t, void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT WriteAt(std::uint64_t offset, const void* buffer, ULONG count, ULONG* written) override {
    KRO_FUZZ_CHECK(open && written != nullptr);
    KRO_FUZZ_CHECK(offset == content.size() && count <= KROPLMxVVSArchiveExtraction::BufferSize);
    if (_held + count > kBudget) return STG_E_MEDIUMFULL;
    content.append(static_cast<const char*>(buffer), count);
    _held += count;
    *written = count;
    return S_OK;
  }
  HRESULT Flush() override { return S_OK; }
  HRESULT SetSize(std::uint64_t size) override {
    if (size > content.size()) return E_NOTIMPL;
    content.resize(size);
    return S_OK;
  }
  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT Stat(KROSTATSTG* stat, std::uint32_t) override {
    stat->cbSize = content.size();
    return S_OK;
  }
  HRESULT Open(std::uint32_t mode, std::uint32_t, std::int64_t, std::int64_t*) override {
    KRO_FUZZ_CHECK(!open && (mode & KRO_STGM_ACCESS_MASK) != KRO_STGM_READ);
    open = true;
    return S_OK;
  }
  HRESULT Close(int) override {
    KRO_FUZZ_CHECK(open);
    open = false;
    return S_OK;
  }
  HRESULT Refresh() override { return S_OK; }

 private:
  std::size_t& _held;
};

class MemoryVariant final : public KROPLMxVVSArchiveExtractionVariant {
 public:
  explicit MemoryVariant(bool sysPath) : _sysPath(sysPath) {}

  std::vector<std::string> names;
  std::vector<std::unique_ptr<MemoryDestination>> destinations;
  int failures = 0;
  std::size_t done = 0;

  HRESULT Destination(KROILockBytes2*& out, const KROUnicodeString& entryName) override {
    names.push_back(entryName.str());
    destinations.push_back(std::make_unique<MemoryDestination>(_held));
    out = destinations.back().get();
    out->AddRef();
    return S_OK;
  }
  char* Buffer() override {
    static std::vector<char> buffer(KROPLMxVVSArchiveExtraction::BufferSize);
    return buffer.data();
  }
  void Failure(const char* text) override {
    KRO_FUZZ_CHECK(text != nullptr && *text != '\0');
    ++failures;
  }
  void EntryDone() override { ++done; }
  bool OpenWithSysPath() override { return _sysPath; }

 private:
  bool _sysPath;
  std::size_t _held = 0;
};

void Extract(const std::filesystem::path& path, const Listing& listing, bool sysPath) {
  MemoryVariant variant(sysPath);
  const HRESULT hr = KROPLMxVVSArchiveExtraction::Run(variant, KROUnicodeString(path.string()));
  for (const auto& destination : variant.destinations) KRO_FUZZ_CHECK(destination->refs == 0);
  if (FAILED(hr)) {
    KRO_FUZZ_CHECK(variant.failures == 1);
    return;
  }
  KRO_FUZZ_CHECK(hr == S_OK && variant.failures == 0);
  KRO_FUZZ_CHECK(listing.listed && variant.done == listing.names.size());
  KRO_FUZZ_CHECK(variant.names.size() == listing.names.size());
  for (std::size_t i = 0; i < variant.names.size(); ++i) {
    KRO_FUZZ_CHECK(variant.names[i] == listing.names[i].str());
    KRO_FUZZ_CHECK(!variant.destinations[i]->open);
    KRO_FUZZ_CHECK(variant.destinations[i]->content.size() == listing.sizes[i]);
    const auto read = listing.complete.find(variant.names[i]);
    KRO_FUZZ_CHECK(read != listing.complete.end() &&
                   read->second == variant.destinations[i]->content);
  }
  KRO_FUZZ_CHECK(!std::filesystem::exists(path));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = kro_fuzz::PrivateDir() / "archive.zip";
  const std::string bytes = kro_fuzz::Text(data, size);
  kro_fuzz::WriteFile(path, bytes);
  const Listing listing = ReadAll(KROUnicodeString(path.string()));
  Extract(path, listing, size % 2 == 1);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return 0;
}
