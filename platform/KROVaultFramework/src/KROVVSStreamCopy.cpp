#include "KROVVSStreamCopy.h"

#include <filesystem>
#include <memory>
#include <new>

#include "KROExceptionResult.h"
#include "KROFile.h"
#include "KROOmxSR.h"
#include "KROVVSURLConnection.h"
#include "KROVVSUrlAndStreamManager.h"
#include "KROVVSUrlUtils.h"

namespace {

// Copying a stream onto itself would empty it before it is read.
bool SameStream(const KROVVSUrl& from, const KROVVSUrl& to) {
  if (from == to) return true;
  KROUnicodeString fromPath;
  KROUnicodeString toPath;
  if (FAILED(KROVVSUrlUtils::FromUrlToNativeFilePath(from, fromPath)) ||
      FAILED(KROVVSUrlUtils::FromUrlToNativeFilePath(to, toPath))) {
    return false;
  }
  std::error_code error;
  return std::filesystem::equivalent(KRONativePath(fromPath), KRONativePath(toPath), error) &&
         !error;
}

HRESULT Open(const KROVVSUrl& url, KROVVSURLConnection& connection, KROVVSTransaction* transaction,
             KROOmxSR<KROILockBytes2>& lockBytes) {
  HRESULT hr = KROVVSUrlAndStreamManager::OpenConnection(url, connection, transaction);
  if (FAILED(hr)) return hr;
  KROILockBytes2* raw = nullptr;
  hr = connection.GetILockBytes2(raw);
  if (FAILED(hr)) return hr;
  if (raw == nullptr) return E_FAIL;
  lockBytes = KROOmxSR<KROILockBytes2>::Adopt(raw);
  return S_OK;
}

HRESULT Transfer(KROILockBytes2& source, KROILockBytes2& target, char* buffer) {
  for (std::uint64_t offset = 0;;) {
    ULONG read = 0;
    HRESULT hr = source.ReadAt(offset, buffer, KROVVSStreamCopy::kChunkSize, &read);
    if (FAILED(hr)) return hr;
    if (read == 0) return S_OK;
    if (read > KROVVSStreamCopy::kChunkSize) return STG_E_READFAULT;
    ULONG written = 0;
    hr = target.WriteAt(offset, buffer, read, &written);
    if (FAILED(hr)) return hr;
    if (written != read) return STG_E_WRITEFAULT;
    offset += read;
  }
}

}  // namespace

HRESULT KROVVSStreamCopy::Copy(const KROVVSUrl& from, const KROVVSUrl& to,
                               KROVVSTransaction* transaction) {
  try {
    if (!from.IsSet() || !to.IsSet() || SameStream(from, to)) return E_INVALIDARG;
    // Whether the target was emptied and not completely stored.
    bool targetIncomplete = false;
    HRESULT hr = S_OK;
    {
      KROVVSURLConnection sourceConnection;
      KROVVSURLConnection targetConnection;
      KROOmxSR<KROILockBytes2> source;
      KROOmxSR<KROILockBytes2> target;
      hr = Open(from, sourceConnection, transaction, source);
      if (FAILED(hr)) return hr;
      hr = Open(to, targetConnection, transaction, target);
      if (FAILED(hr)) return hr;
      std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunkSize]);
      if (!buffer) return E_OUTOFMEMORY;

      // The source first: a source that cannot be read leaves the target untouched.
      hr = source->Open(KRO_STGM_READ, 0, 0, nullptr);
      if (FAILED(hr)) return hr;
      hr = target->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr);
      targetIncomplete = SUCCEEDED(hr);
      if (SUCCEEDED(hr)) hr = Transfer(*source, *target, buffer.get());
      if (SUCCEEDED(hr)) hr = target->Flush();
      // Closing stores the target (a vault lock bytes uploads then); after a failure the
      // target is only released, so that an incomplete stream is never stored.
      if (SUCCEEDED(hr)) {
        hr = target->Close(0);
        targetIncomplete = FAILED(hr);
      }
      const HRESULT sourceClosed = source->Close(0);
      if (SUCCEEDED(hr)) hr = sourceClosed;
    }
    // The lock bytes are gone: no partial file stays under the target's name.
    if (targetIncomplete && to.IsFileUrl()) {
      KROVVSUrlAndStreamManager::ReleaseURL(to, transaction);
    }
    return FAILED(hr) ? hr : S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
