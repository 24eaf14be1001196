#include "KROPLMxVVSArchiveExtraction.h"

#include <cstdint>
#include <string>
#include <vector>

#include "KROExceptionResult.h"
#include "KROFile.h"
#include "KROOmxLog.h"
#include "KROOmxSR.h"
#include "KROResultText.h"
#include "KROSysZipFile.h"
#include "KROTempRegistry.h"
#include "KROZUBArchiveEntryRecord.h"
#include "OBRSysPath.h"

namespace {

// Open mode of the destination: write access, as the lock-bytes implementations read it,
// from scratch (KRO_STGM_CREATE): a longer file already there must not keep its tail
// after the entry's bytes, and a file URL's destination then shows the entry only whole.
constexpr std::uint32_t kDestinationOpenMode = 0x8001 | KRO_STGM_CREATE;
constexpr std::uint32_t kDestinationOpenArg2 = 2;

// Closes what a failing step leaves open in the archive, so that an early return leaks
// neither the archive nor the entry. Results are not examined: the failing step's code
// is what the caller gets.
class OpenState {
 public:
  explicit OpenState(KROSysZipFile& zip) : _zip(zip) {}
  OpenState(const OpenState&) = delete;
  OpenState& operator=(const OpenState&) = delete;
  ~OpenState() {
    if (_entryOpen) _zip.CloseFileInZip();
    if (_archiveOpen) _zip.Close(0);
  }

  void ArchiveOpened(bool open) { _archiveOpen = open; }
  void EntryOpened(bool open) { _entryOpen = open; }

 private:
  KROSysZipFile& _zip;
  bool _archiveOpen = false;
  bool _entryOpen = false;
};

HRESULT Fail(KROPLMxVVSArchiveExtractionVariant& variant, const char* text, HRESULT hr) {
  variant.Failure(text);
  return hr;
}

// A failure whose line names only the step: the line of the variant, and the reason,
// naming the entry, in the error log (where the user's message points).
HRESULT FailLogged(KROPLMxVVSArchiveExtractionVariant& variant, const char* text,
                   const std::string& why, HRESULT hr) {
  KROOmx::LogError(1, __FILE__, __LINE__, "VVSUNZIP", why.c_str());
  return Fail(variant, text, hr);
}

// The entry does not match what the store recorded.
HRESULT Mismatch(KROPLMxVVSArchiveExtractionVariant& variant, const std::string& why, HRESULT hr) {
  return FailLogged(variant, KROPLMxVVSArchiveExtraction::RecordMismatch, why, hr);
}

// The store's record of the entry, from its comment; the listed size must be the
// recorded one, so that nothing is inflated past what the store holds.
HRESULT ReadRecord(KROPLMxVVSArchiveExtractionVariant& variant, KROSysZipFile& zip,
                   const KROUnicodeString& name, std::uint64_t listedSize,
                   KROZUBStreamInfo& recorded, bool& checkMd5) {
  std::string comment;
  if (FAILED(zip.EntryComment(name, comment)) ||
      FAILED(KROZUBArchiveEntryRecord::Parse(comment, recorded, checkMd5)))
    return Mismatch(
        variant, "zip archive entry '" + name.str() + "' carries no record of the store", E_FAIL);
  if (recorded.size != listedSize)
    return Mismatch(variant,
                    "zip archive entry '" + name.str() + "' lists " + std::to_string(listedSize) +
                        " bytes, the store recorded " + std::to_string(recorded.size),
                    KRO_E_ZUB_SIZE_MISMATCH);
  return S_OK;
}

// Copies the open entry into the open destination from offset 0; every chunk is checked
// against the store's record before it is written.
HRESULT CopyEntry(KROPLMxVVSArchiveExtractionVariant& variant, KROSysZipFile& zip,
                  KROILockBytes2& destination, char* buffer, std::uint64_t size,
                  KROZUBArchiveEntryRecord::Check& check) {
  using X = KROPLMxVVSArchiveExtraction;
  std::uint64_t offset = 0;
  std::string why;
  if (size == 0) {
    // An empty entry is read once too: only a read lets the reader check its end (data
    // where none is listed, a wrong CRC).
    std::uint32_t read = 0;
    const HRESULT hr =
        zip.ReadBufferInZip(buffer, static_cast<std::uint32_t>(X::BufferSize), &read);
    if (FAILED(hr) || read != 0) return Fail(variant, X::ReadFailed, FAILED(hr) ? hr : E_FAIL);
  }
  while (offset < size) {
    std::uint32_t read = 0;
    HRESULT hr = zip.ReadBufferInZip(buffer, static_cast<std::uint32_t>(X::BufferSize), &read);
    if (FAILED(hr)) return Fail(variant, X::ReadFailed, hr);
    // The entry ended before its listed size: a truncated entry, never a silent loop.
    if (read == 0) return Fail(variant, X::ReadFailed, E_FAIL);
    if (hr = check.Add(buffer, read, why); FAILED(hr)) return Mismatch(variant, why, hr);
    ULONG written = 0;
    hr = destination.WriteAt(offset, buffer, static_cast<ULONG>(read), &written);
    if (FAILED(hr)) return Fail(variant, X::CopyFailed, hr);
    if (written < read) return Fail(variant, X::CopyFailed, E_FAIL);
    offset += read;
  }
  if (const HRESULT hr = check.Finish(why); FAILED(hr)) return Mismatch(variant, why, hr);
  return S_OK;
}

HRESULT ExtractEntry(KROPLMxVVSArchiveExtractionVariant& variant, KROSysZipFile& zip,
                     OpenState& state, const KROUnicodeString& name, std::uint64_t size) {
  using X = KROPLMxVVSArchiveExtraction;
  KROZUBStreamInfo recorded;
  bool checkMd5 = false;
  HRESULT hr = ReadRecord(variant, zip, name, size, recorded, checkMd5);
  if (FAILED(hr)) return hr;
  KROZUBArchiveEntryRecord::Check check(name, recorded, checkMd5);

  KROILockBytes2* raw = nullptr;
  hr = variant.Destination(raw, name);
  KROOmxSR<KROILockBytes2> destination = KROOmxSR<KROILockBytes2>::Adopt(raw);
  if (hr != S_OK) return Fail(variant, X::DestinationFailed, hr);
  if (!destination) return Fail(variant, X::DestinationFailed, E_FAIL);

  hr = zip.OpenFileInZip(name, 0, 0);
  if (FAILED(hr)) return Fail(variant, X::OpenEntryFailed, hr);
  state.EntryOpened(true);

  char* buffer = variant.Buffer();
  if (!buffer) return E_OUTOFMEMORY;

  hr = destination->Open(kDestinationOpenMode, kDestinationOpenArg2, 0, nullptr);
  if (FAILED(hr)) return Fail(variant, X::OpenDestinationFailed, hr);

  // A destination that failed is released without Close: a vault URL's lock bytes would
  // upload at its Close what it holds so far. Only a complete destination is closed.
  hr = CopyEntry(variant, zip, *destination, buffer, size, check);
  if (FAILED(hr)) return hr;
  hr = destination->Flush();
  if (FAILED(hr)) return Fail(variant, X::CopyFailed, hr);
  destination->Refresh();
  hr = destination->Close(0);
  if (FAILED(hr))
    return FailLogged(variant, X::CloseDestinationFailed,
                      "cannot close the destination of zip archive entry '" + name.str() +
                          "': " + KRODescribeResult(hr).words + " (" + KROHexCode(hr) + ")",
                      hr);

  variant.EntryDone();

  state.EntryOpened(false);
  hr = zip.CloseFileInZip();
  if (FAILED(hr)) return Fail(variant, X::CloseEntryFailed, hr);
  return S_OK;
}

HRESULT Extract(KROPLMxVVSArchiveExtractionVariant& variant, const KROUnicodeString& archivePath) {
  using X = KROPLMxVVSArchiveExtraction;
  KROSysZipFile zip(1);
  OpenState state(zip);

  HRESULT hr = variant.OpenWithSysPath() ? zip.OpenZip(OBRSysPath(archivePath), 3, 0)
                                         : zip.OpenZip(archivePath, 3, 0);
  if (FAILED(hr)) return Fail(variant, X::OpenArchiveFailed, hr);
  state.ArchiveOpened(true);

  std::vector<KROUnicodeString> names;
  std::vector<std::uint64_t> sizes;
  hr = zip.BrowseZip(names, sizes);
  if (FAILED(hr)) return Fail(variant, X::BrowseFailed, hr);
  if (names.size() != sizes.size()) return Fail(variant, X::BrowseFailed, E_FAIL);

  for (std::size_t i = 0; i < names.size(); ++i) {
    hr = ExtractEntry(variant, zip, state, names[i], sizes[i]);
    if (hr != S_OK) return hr;
  }

  state.ArchiveOpened(false);
  hr = zip.Close(0);
  if (FAILED(hr)) return Fail(variant, X::CloseArchiveFailed, hr);

  return hr;
}

}  // namespace

HRESULT KROPLMxVVSArchiveExtraction::Run(KROPLMxVVSArchiveExtractionVariant& variant,
                                         const KROUnicodeString& archivePath) {
  HRESULT hr = E_FAIL;
  try {
    hr = Extract(variant, archivePath);
  } catch (...) {
    hr = KROResultFromCaughtException();
  }
  // The archive is a temporary copy of what the store holds: it goes however the
  // extraction ended (closed by then), so failures leave no archives behind.
  KRODeleteFile(archivePath);
  KROTempRegistry::Remove(KRONativePath(archivePath));
  return hr;
}
