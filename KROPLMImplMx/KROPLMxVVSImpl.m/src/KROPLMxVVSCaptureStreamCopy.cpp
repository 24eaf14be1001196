/*
 * Copies a URL's stream into a local file in fixed-size chunks, by way of a staged temporary file.
 * Copy opens the source first, so a source that cannot be opened fails before any target file
 * exists. CopyChunks then moves the bytes, and the staged file is committed only after the writer
 * has closed successfully. Early returns rely on destructors to close what is open and discard the
 * temporary.
 */
#include "KROPLMxVVSCaptureStreamCopy.h"

#include <cstdint>
#include <memory>
#include <new>

#include "KROFile.h"
#include "KROILockBytes2.h"
#include "KROOmxSR.h"
#include "KROPLMxVVSCaptureStagedFile.h"
#include "KROVVSURLConnection.h"
#include "KROVVSUrlAndStreamManager.h"

namespace {

// Closes an opened lock bytes on every path out; Close() reports the outcome once.
class OpenedLockBytes {
 public:
  explicit OpenedLockBytes(KROOmxSR<KROILockBytes2> lockBytes) : _lockBytes(std::move(lockBytes)) {}
  ~OpenedLockBytes() {
    if (_open) _lockBytes->Close(0);
  }
  OpenedLockBytes(const OpenedLockBytes&) = delete;
  OpenedLockBytes& operator=(const OpenedLockBytes&) = delete;

  HRESULT Open(std::uint32_t mode) {
    const HRESULT hr = _lockBytes->Open(mode, 0, 0, nullptr);
    _open = SUCCEEDED(hr);
    return hr;
  }
  HRESULT Close() {
    // Cleared before the call, so the destructor does not close a second time even when this close
    // fails.
    _open = false;
    return _lockBytes->Close(0);
  }
  KROILockBytes2* operator->() const { return _lockBytes.Get(); }

 private:
  KROOmxSR<KROILockBytes2> _lockBytes;
  bool _open = false;
};

HRESULT OpenSource(const KROVVSUrl& source, KROOmxSR<KROILockBytes2>& lockBytes) {
  KROVVSURLConnection connection;
  HRESULT hr = KROVVSUrlAndStreamManager::OpenConnection(source, connection, nullptr);
  if (FAILED(hr)) return hr;
  KROILockBytes2* raw = nullptr;
  hr = connection.GetILockBytes2(raw);
  if (FAILED(hr)) return hr;
  lockBytes = KROOmxSR<KROILockBytes2>::Adopt(raw);
  return S_OK;
}

HRESULT CopyChunks(OpenedLockBytes& from, OpenedLockBytes& to) {
  const std::unique_ptr<unsigned char[]> buffer(
      new unsigned char[KROPLMxVVSCaptureStreamCopy::kChunkBytes]);
  std::uint64_t offset = 0;
  for (;;) {
    ULONG read = 0;
    HRESULT hr = from->ReadAt(offset, buffer.get(), KROPLMxVVSCaptureStreamCopy::kChunkBytes, &read);
    if (FAILED(hr)) return hr;
    // Only a zero read ends the copy; a short one does not. A 150000-byte stream may arrive as
    // 65536, 65536 and 18928 bytes, then 0 at offset 150000.
    if (read == 0) return S_OK;
    ULONG written = 0;
    hr = to->WriteAt(offset, buffer.get(), read, &written);
    if (FAILED(hr)) return hr;
    if (written != read) return STG_E_MEDIUMFULL;
    offset += read;
  }
}

}  // namespace

HRESULT KROPLMxVVSCaptureStreamCopy::Copy(const KROVVSUrl& source, const KROUnicodeString& path) {
  try {
    KROOmxSR<KROILockBytes2> sourceBytes;
    HRESULT hr = OpenSource(source, sourceBytes);
    if (FAILED(hr)) return hr;
    OpenedLockBytes reader(sourceBytes);
    hr = reader.Open(KRO_STGM_READ);
    if (FAILED(hr)) return hr;

    // Declared before the writer, so it is destroyed after it: an early return closes the
    // temporary file first and deletes it second.
    KROPLMxVVSCaptureStagedFile staged(path);
    KROOmxSR<KROILockBytes2> targetBytes;
    hr = KROCreateFileILockBytes2(staged.TempPath(), targetBytes.Put(), 0);
    if (FAILED(hr)) return hr;
    OpenedLockBytes writer(targetBytes);
    hr = writer.Open(KRO_STGM_WRITE | KRO_STGM_CREATE);
    if (FAILED(hr)) return hr;

    hr = CopyChunks(reader, writer);
    if (FAILED(hr)) return hr;
    // A close that fails may have lost buffered bytes: the copy is not complete then.
    hr = writer.Close();
    if (FAILED(hr)) return hr;
    reader.Close();
    return staged.Commit();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
