// KROTSVVSURLOutputStreamSource: the sink of a multi-threaded checkout, shared by the
// file-server client's download threads.
//
// Every destination is opened (as a buffered lock bytes) when the source is constructed
// and kept in a map under its stream name; a request hands out a new reference to the
// mapped lock bytes, so several threads asking for the same name receive the same object,
// each with a reference of its own that stays valid after the source is destroyed.
// Zipped bundles become temporary archives "kro-archive-<owner tag>.zip" in the
// temporary directory (KROPLMxVVSArchiveFile), listed for extraction once the transfer
// has ended.
//
// Stream names, for vault URL i (1-based):
//   - stream-identifier naming requested and the framework's KRO_VVS_STREAM_IDENTIFIER
//     set: the 29 characters of the URL's stream identifier between its marks;
//   - requested, the framework's flag clear: i in decimal ("1", "2", ...);
//   - not requested: the URL's marshalled name.
//
// Construction cannot return a code: check InitResult() before using the source. A
// failure code means the source must not be used (hand it to no client or monitor).
//
// Thread-safety: the map is written only during construction; the lookups with their
// AddRef and the appends to the archive list run under _lock, one mutex shared by every
// instance of the class. getZOutStreams is meant for after the download threads ended.
#pragma once

#include <unordered_map>

#include "KROListPtrKROVVSUrl.h"
#include "KROListValKROUnicodeString.h"
#include "KROMutex.h"
#include "KROOmxArray.h"
#include "KROPLMxVVSImpl_export.h"
#include "KROTSOutputStreamSource.h"
#include "KROVVSUrl.h"

class KROPLMXVVSIMPL_EXPORT KROTSVVSURLOutputStreamSource : public KROTSOutputStreamSource {
 public:
  // idestURLList[i] receives the stream of iVVSURLList[i]. iTmpDir is where archives are
  // created; iUnused is not used; iStreamIdentifierNaming selects the naming above.
  // InitResult(): S_OK when usable; E_INVALIDARG for arrays of different sizes (with
  // "iVVSURLList.Size() != idestURLList.Size() in KROTSVVSURLOutputStreamSource::_Init"
  // on standard output, nothing opened); a stream name that cannot be made gives its
  // code (with "KROTSVVSURLOutputStreamSource::_Init failed in
  // KROTSVVSURLOutputStreamSource::_Init"); E_OUTOFMEMORY. A destination that cannot be
  // opened does not fail the construction: it gets no entry, and requests for its name
  // answer E_FAIL, while the other destinations work.
  KROTSVVSURLOutputStreamSource(const KROOmxArray<KROVVSUrl>& idestURLList,
                                const KROOmxArray<KROVVSUrl>& iVVSURLList,
                                KROUnicodeString& iTmpDir, bool iUnused,
                                bool iStreamIdentifierNaming);
  // The same from pointer lists (copied in list order); a null entry in either list gives
  // InitResult() E_INVALIDARG with nothing opened.
  KROTSVVSURLOutputStreamSource(const KROListPtrKROVVSUrl& idestURLList,
                                const KROListPtrKROVVSUrl& iVVSURLList, KROUnicodeString& iTmpDir,
                                bool iUnused, bool iStreamIdentifierNaming);
  // Releases the map's references; handed-out references stay valid.
  ~KROTSVVSURLOutputStreamSource() override;
  KROTSVVSURLOutputStreamSource(const KROTSVVSURLOutputStreamSource&) = delete;
  KROTSVVSURLOutputStreamSource& operator=(const KROTSVVSURLOutputStreamSource&) = delete;

  using KROTSOutputStreamSource::getCorelatedOutStream;
  using KROTSOutputStreamSource::getOutStream;

  // archive < 1: the lock bytes mapped to the name, cut before its first "/" unless that
  // is its first character. S_OK with a new reference; E_FAIL with null and
  // "getOutStream -> getOutputStreamILB2 failed " on standard output for a name not
  // mapped. archive >= 1: a new temporary archive, listed before it is created (E_FAIL
  // when its path is not valid file-name text, else the file creation's code).
  HRESULT getOutStream(KROILockBytes2*& oStream, const KROSysTSUnicodeString& name,
                       int archive) override;
  // The lock bytes mapped to the whole name (no cut, no message): S_OK or E_FAIL.
  HRESULT getCorelatedOutStream(KROILockBytes2*& oStream,
                                const KROSysTSUnicodeString& name) override;
  // The archives created so far, in creation order; empty when memory runs out.
  KROSysTSVectorOfUnicodeString getZOutStreams() override;
  // The number of destination URLs.
  int getStreamCount() override;
  int getOutputSourceNb();

  // S_OK when the construction succeeded; otherwise the code that made it fail.
  HRESULT InitResult() const { return _InitResult; }

 protected:
  // An empty source (no destinations, no archives); InitResult() is S_OK.
  KROTSVVSURLOutputStreamSource();

  // A buffered lock bytes on the URL through the framework's connection. On a failure
  // code oLockBytes is null and nothing is kept; the code of the last step otherwise.
  HRESULT getLockByteFromUrl(const KROVVSUrl& url, KROILockBytes2*& oLockBytes);
  // Under _lock: the mapped lock bytes with one added reference (S_OK), or E_FAIL with
  // oLockBytes untouched.
  HRESULT getOutputStreamILB2(const KROSysTSUnicodeString& name, KROILockBytes2*& oLockBytes);

 private:
  HRESULT _Init(const KROOmxArray<KROVVSUrl>& idestURLList,
                const KROOmxArray<KROVVSUrl>& iVVSURLList);
  HRESULT _MakeStreamName(int i, KROUnicodeString& name) const;

  static KROMutex _lock;

  KROOmxArray<KROVVSUrl> _DestURLs;
  KROOmxArray<KROVVSUrl> _VVSURLs;
  std::unordered_map<KROUnicodeString, KROILockBytes2*> _NameToLockBytes;
  KROUnicodeString _TmpDir;
  KROListValKROUnicodeString _ZOutStreams;
  bool _StreamIdentifierNaming = false;
  HRESULT _InitResult = S_OK;
};
