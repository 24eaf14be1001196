/*
 * Hands out the lock bytes that downloaded streams are written to, either found by a vault URL's
 * marshalled name or created as a temporary archive. The first getOutStream call has _Init fill
 * one of two name maps, with native paths or destination URLs as _NativeFile says, and
 * getOutputStreamILB2 looks the name up there. That method does not fill the maps itself, so
 * before any getOutStream call it finds no name. Archive paths gather in _ZOutStreams until
 * getZOutStreams copies them out.
 */
#include "KROVVSURLOutputStreamSource.h"

#include <new>
#include <utility>

#include "KROExceptionResult.h"
#include "KROFile.h"
#include "KROOmxSR.h"
#include "KROPLMxTracing.h"
#include "KROPLMxVVSArchiveFile.h"
#include "KROPLMxVVSCacheBuffer.h"
#include "KROPLMxVVSOutput.h"
#include "KROPLMxVVSUtility.h"
#include "KROVVSURLConnection.h"
#include "KROVVSUrlAndStreamManager.h"
#include "KROVVSUrlUtils.h"

KROVVSURLOutputStreamSource::KROVVSURLOutputStreamSource(const KROOmxArray<KROVVSUrl>& idestURLList,
                                                         const KROOmxArray<KROVVSUrl>& iVVSURLList,
                                                         const KROUnicodeString& iTmpDir,
                                                         bool iNativeFile)
    : _DestURLs(idestURLList), _VVSURLs(iVVSURLList), _TmpDir(iTmpDir), _NativeFile(iNativeFile) {}

KROVVSURLOutputStreamSource::~KROVVSURLOutputStreamSource() = default;

HRESULT KROVVSURLOutputStreamSource::_Init() {
  if (_Initialized) return S_FALSE;
  // Marked first: a run that fails is never repeated.
  _Initialized = true;

  if (_DestURLs.Size() != _VVSURLs.Size()) return E_INVALIDARG;

  HRESULT hr = S_OK;
  // The arrays count from 1, and the size check above keeps _DestURLs[i] in range for each vault
  // URL. Two empty arrays give S_OK and empty maps.
  for (int i = 1; i <= _VVSURLs.Size(); ++i) {
    KROUnicodeString name;
    hr = GetMarshalledZUBUrl(_VVSURLs[i], name);
    if (FAILED(hr)) return hr;
    if (_NativeFile) {
      KROUnicodeString path;
      hr = KROVVSUrlUtils::FromUrlToNativeFilePath(_DestURLs[i], path);
      if (FAILED(hr)) {
        KROPLMxVVSWriteLine("FromUrlToNativeFilePath failed KROVVSURLOutputStreamSource::_Init");
        return E_INVALIDARG;
      }
      // Vault URLs that marshal to the same name share one entry: the later destination replaces
      // the earlier one.
      _NameToPath[name] = path;
    } else {
      _NameToUrl[name] = _DestURLs[i];
    }
  }
  return hr;
}

HRESULT KROVVSURLOutputStreamSource::getOutStream(KROILockBytes2*& oStream,
                                                  const KROUnicodeString& name, int archive) {
  oStream = nullptr;
  try {
    KROPLMxTracing::TraceOption.TraPrint("KROVVSURLOutputStreamSource::getOutputStream (%s)\n",
                                         name.ConvertToChar());
    _Init();
    if (archive < 1) {
      const HRESULT hr = getOutputStreamILB2(name, oStream);
      if (FAILED(hr)) KROPLMxVVSWriteLine("getOutStream -> getOutputStreamILB2 failed ");
      return hr;
    }
    return KROPLMxVVSArchiveFile::Create(
        _TmpDir, [this](const KROUnicodeString& path) { _ZOutStreams.Append(path); }, oStream);
  } catch (...) {
    // An exception can come after oStream was set; the reference is dropped here so that no stream
    // accompanies the failure code.
    if (oStream) std::exchange(oStream, nullptr)->Release();
    return KROResultFromCaughtException();
  }
}

HRESULT KROVVSURLOutputStreamSource::getCorelatedOutStream(KROILockBytes2*&,
                                                           const KROUnicodeString&) {
  return E_NOTIMPL;
}

KROListValKROUnicodeString KROVVSURLOutputStreamSource::getZOutStreams() {
  try {
    return _ZOutStreams;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

int KROVVSURLOutputStreamSource::getStreamCount() { return _DestURLs.Size(); }

HRESULT KROVVSURLOutputStreamSource::getOutputStreamILB2(const KROUnicodeString& name,
                                                         KROILockBytes2*& oLockBytes) {
  oLockBytes = nullptr;
  try {
    // Stays S_FALSE when the name is not mapped; lockBytes is then empty, the wrapping is skipped
    // and the caller gets null.
    HRESULT hr = S_FALSE;
    KROOmxSR<KROILockBytes2> lockBytes;
    if (_NativeFile) {
      const auto found = _NameToPath.find(name);
      // As a file URL's lock bytes: no part of a failed stream under the file's name.
      if (found != _NameToPath.end())
        hr = KROCreateFileILockBytes2(found->second, lockBytes.Put(), KRO_FILE_REPLACE_AT_CLOSE);
    } else {
      const auto found = _NameToUrl.find(name);
      if (found != _NameToUrl.end()) {
        KROVVSURLConnection connection;
        hr = KROVVSUrlAndStreamManager::OpenConnection(found->second, connection, nullptr);
        if (SUCCEEDED(hr)) {
          KROILockBytes2* raw = nullptr;
          hr = connection.GetILockBytes2(raw);
          // Adopted before hr is tested, so a reference that came with a failure code is still
          // released on return.
          lockBytes = KROOmxSR<KROILockBytes2>::Adopt(raw);
        }
      }
    }
    if (FAILED(hr)) return hr;
    if (lockBytes) {
      // The wrapping's success code replaces hr. S_FALSE can therefore come with a stream, when
      // buffering is switched off, or without one, for an unmapped name, so callers must test the
      // pointer.
      hr = WrapInZUBToCacheBuffer(lockBytes, -1);
      if (FAILED(hr)) return hr;
    }
    oLockBytes = lockBytes.Detach();
    return hr;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
