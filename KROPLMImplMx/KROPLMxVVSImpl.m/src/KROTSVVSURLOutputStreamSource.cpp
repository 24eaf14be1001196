/*
 * Tries to open the destination of every URL pair up front and hands the resulting lock bytes out
 * by stream name during a transfer. The constructors pass their lists to _Init, which names each
 * stream from its vault URL or position and stores the opened destination under that name; the
 * outcome is kept in _InitResult. Later, getOutStream either looks a name up in that map or
 * creates an archive file whose path is recorded for getZOutStreams. The static lock, shared by
 * all sources, guards the lookups and the list of paths.
 */
#include "KROTSVVSURLOutputStreamSource.h"

#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "KROExceptionResult.h"
#include "KROOmxSR.h"
#include "KROOmxTextStream.h"
#include "KROOmyCioUtils.h"
#include "KROPLMxTracing.h"
#include "KROPLMxVVSArchiveFile.h"
#include "KROPLMxVVSCacheBuffer.h"
#include "KROPLMxVVSOutput.h"
#include "KROPLMxVVSUtility.h"
#include "KROVVSEnv.h"
#include "KROVVSURLConnection.h"
#include "KROVVSUrlAndStreamManager.h"

// Created with the module, before any source can be shared between threads.
KROMutex KROTSVVSURLOutputStreamSource::_lock;

KROTSVVSURLOutputStreamSource::KROTSVVSURLOutputStreamSource() = default;

KROTSVVSURLOutputStreamSource::KROTSVVSURLOutputStreamSource(
    const KROOmxArray<KROVVSUrl>& idestURLList, const KROOmxArray<KROVVSUrl>& iVVSURLList,
    KROUnicodeString& iTmpDir, bool, bool iStreamIdentifierNaming) {
  // A constructor has no result to return, so failures, exceptions included, end in _InitResult;
  // the object then still exists and its destructor releases what was stored.
  try {
    _TmpDir = iTmpDir;
    _StreamIdentifierNaming = iStreamIdentifierNaming;
    _InitResult = _Init(idestURLList, iVVSURLList);
  } catch (...) {
    _InitResult = KROResultFromCaughtException();
  }
}

KROTSVVSURLOutputStreamSource::KROTSVVSURLOutputStreamSource(
    const KROListPtrKROVVSUrl& idestURLList, const KROListPtrKROVVSUrl& iVVSURLList,
    KROUnicodeString& iTmpDir, bool, bool iStreamIdentifierNaming) {
  try {
    _TmpDir = iTmpDir;
    _StreamIdentifierNaming = iStreamIdentifierNaming;
    KROOmxArray<KROVVSUrl> destURLs(idestURLList.Size());
    KROOmxArray<KROVVSUrl> VVSURLList(iVVSURLList.Size());
    for (int i = 1; i <= idestURLList.Size(); ++i) {
      // A null pointer in either list refuses the whole call before any destination is opened.
      if (!idestURLList[i]) {
        _InitResult = E_INVALIDARG;
        return;
      }
      destURLs.Append(*idestURLList[i]);
    }
    for (int i = 1; i <= iVVSURLList.Size(); ++i) {
      if (!iVVSURLList[i]) {
        _InitResult = E_INVALIDARG;
        return;
      }
      VVSURLList.Append(*iVVSURLList[i]);
    }
    _InitResult = _Init(destURLs, VVSURLList);
  } catch (...) {
    _InitResult = KROResultFromCaughtException();
  }
}

KROTSVVSURLOutputStreamSource::~KROTSVVSURLOutputStreamSource() {
  // Each entry owns one reference; receivers took their own in getOutputStreamILB2.
  for (auto& entry : _NameToLockBytes) {
    if (entry.second) entry.second->Release();
  }
}

HRESULT KROTSVVSURLOutputStreamSource::_Init(const KROOmxArray<KROVVSUrl>& idestURLList,
                                             const KROOmxArray<KROVVSUrl>& iVVSURLList) {
  if (iVVSURLList.Size() != idestURLList.Size()) {
    KROPLMxVVSWriteLine(
        "iVVSURLList.Size() != idestURLList.Size() in KROTSVVSURLOutputStreamSource::_Init");
    return E_INVALIDARG;
  }
  _DestURLs = idestURLList;
  _VVSURLs = iVVSURLList;

  for (int i = 1; i <= _DestURLs.Size(); ++i) {
    KROUnicodeString name;
    // A stream that cannot be named ends the setup, whereas a destination that cannot be opened
    // only leaves a gap; entries stored before the failure stay until the destructor.
    const HRESULT hr = _MakeStreamName(i, name);
    if (FAILED(hr)) {
      KROPLMxVVSWriteLine(
          "KROTSVVSURLOutputStreamSource::_Init failed in KROTSVVSURLOutputStreamSource::_Init");
      return hr;
    }
    // A destination that cannot be opened gets no entry; its name answers E_FAIL later.
    KROILockBytes2* lockBytes = nullptr;
    if (FAILED(getLockByteFromUrl(_DestURLs[i], lockBytes)) || !lockBytes) continue;
    // Owns the reference while the map grows, since adding the entry may throw.
    KROOmxSR<KROILockBytes2> held = KROOmxSR<KROILockBytes2>::Adopt(lockBytes);
    KROILockBytes2*& slot = _NameToLockBytes[name];
    // Two URLs with the same name: the later destination wins.
    if (slot) slot->Release();
    slot = held.Detach();
  }
  return S_OK;
}

// There are three ways to name stream i: the marshalled name of its vault URL; its plain number,
// so the first stream is "1"; or the text of a stream identifier computed from the URL. The number
// is used when identifier naming was asked for but the environment does not enable it.
HRESULT KROTSVVSURLOutputStreamSource::_MakeStreamName(int i, KROUnicodeString& name) const {
  if (!_StreamIdentifierNaming) return GetMarshalledZUBUrl(_VVSURLs[i], name);
  if (!KROVVSEnv::env().streamIdentifierNaming) {
    name.BuildFromNum(i, "%d");
    return S_OK;
  }
  KROOmyStreamId id;
  std::memset(id.bytes, 0, sizeof id.bytes);
  HRESULT hr = KROOmyCioUtils::CreateStreamId(_VVSURLs[i], KROUnicodeString(), 0, id);
  if (FAILED(hr)) return hr;
  KROOmxTextStream stream;
  stream.binary(id.bytes, sizeof id.bytes);
  KROUnicodeString text;
  hr = stream.ToUtf8Text(text);
  if (FAILED(hr)) return hr;
  // Drop the identifier's marks: two characters in front, one at the end.
  name = text.SubString(2, text.GetLengthInChar() - 3);
  return S_OK;
}

HRESULT KROTSVVSURLOutputStreamSource::getLockByteFromUrl(const KROVVSUrl& url,
                                                          KROILockBytes2*& oLockBytes) {
  oLockBytes = nullptr;
  KROVVSURLConnection connection;
  HRESULT hr = KROVVSUrlAndStreamManager::OpenConnection(url, connection, nullptr);
  if (FAILED(hr)) return hr;
  KROILockBytes2* raw = nullptr;
  hr = connection.GetILockBytes2(raw);
  // Adopted before the result is checked, so a pointer delivered along with a failure is released
  // too.
  KROOmxSR<KROILockBytes2> lockBytes = KROOmxSR<KROILockBytes2>::Adopt(raw);
  if (FAILED(hr)) return hr;
  hr = WrapInZUBToCacheBuffer(lockBytes, -1);
  if (FAILED(hr)) return hr;
  oLockBytes = lockBytes.Detach();
  return hr;
}

HRESULT KROTSVVSURLOutputStreamSource::getOutputStreamILB2(const KROSysTSUnicodeString& name,
                                                           KROILockBytes2*& oLockBytes) {
  const KROUnicodeString key = name.ToUnicodeString();
  std::lock_guard<KROMutex> guard(_lock);
  const auto found = _NameToLockBytes.find(key);
  if (found == _NameToLockBytes.end() || !found->second) return E_FAIL;
  oLockBytes = found->second;
  // Counted under the lock for the receiver, whose Release leaves the map's reference intact.
  oLockBytes->AddRef();
  return S_OK;
}

HRESULT KROTSVVSURLOutputStreamSource::getOutStream(KROILockBytes2*& oStream,
                                                    const KROSysTSUnicodeString& name,
                                                    int archive) {
  oStream = nullptr;
  try {
    KROUnicodeString streamName = name.ToUnicodeString();
    const int slash = streamName.SearchSubString("/");
    // For "a/b" the slash is at 1 and "a" remains; a slash in front, at 0, leaves the name whole.
    if (slash > 0) streamName = streamName.SubString(0, slash);
    KROPLMxTracing::TraceOption.TraPrint("KROTSVVSURLOutputStreamSource::getOutputStream (%s)\n",
                                         streamName.ConvertToChar());
    if (archive < 1) {
      const HRESULT hr = getOutputStreamILB2(KROSysTSUnicodeString(streamName), oStream);
      if (FAILED(hr)) KROPLMxVVSWriteLine("getOutStream -> getOutputStreamILB2 failed ");
      return hr;
    }
    return KROPLMxVVSArchiveFile::Create(
        _TmpDir,
        [this](const KROUnicodeString& path) {
          std::lock_guard<KROMutex> guard(_lock);
          _ZOutStreams.Append(path);
        },
        oStream);
  } catch (...) {
    // A stream delivered before the exception is released and the pointer nulled, so the caller
    // has nothing to release after a failure.
    if (oStream) std::exchange(oStream, nullptr)->Release();
    return KROResultFromCaughtException();
  }
}

HRESULT KROTSVVSURLOutputStreamSource::getCorelatedOutStream(KROILockBytes2*& oStream,
                                                             const KROSysTSUnicodeString& name) {
  try {
    // Uses the name as given; unlike in getOutStream, nothing after a slash is cut off.
    return getOutputStreamILB2(name, oStream);
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

KROSysTSVectorOfUnicodeString KROTSVVSURLOutputStreamSource::getZOutStreams() {
  try {
    std::lock_guard<KROMutex> guard(_lock);
    // Copied under the lock, as an archive being created may append a path meanwhile; when memory
    // runs out the list comes back empty.
    KROSysTSVectorOfUnicodeString paths;
    paths.reserve(static_cast<std::size_t>(_ZOutStreams.Size()));
    for (int i = 1; i <= _ZOutStreams.Size(); ++i) paths.emplace_back(_ZOutStreams[i]);
    return paths;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// Counts the kept destinations, including those that could not be opened or share a name; 0 after
// lists of unequal length.
int KROTSVVSURLOutputStreamSource::getStreamCount() { return _DestURLs.Size(); }

int KROTSVVSURLOutputStreamSource::getOutputSourceNb() { return getStreamCount(); }
