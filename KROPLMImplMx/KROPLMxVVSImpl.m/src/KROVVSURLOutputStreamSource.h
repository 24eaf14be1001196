// KROVVSURLOutputStreamSource: the sink of one massive copy's checkout. The file-server
// client announces each stream by the marshalled name of its vault URL; the sink hands
// out a buffered lock bytes on the matching destination, or creates a temporary zip
// archive when the client sends a zipped bundle (listed for extraction afterwards).
//
// Destination i belongs to vault URL i. Used from one thread (the massive copy's); takes
// no locks. A lock bytes handed out belongs to the receiver (one reference, not opened).
#pragma once

#include <unordered_map>

#include "KROListValKROUnicodeString.h"
#include "KROOmxArray.h"
#include "KROOutputStreamSource.h"
#include "KROVVSUrl.h"

class KROVVSURLOutputStreamSource : public KROOutputStreamSource {
 public:
  // Copies the arguments; opens and checks nothing. In native-file mode destinations are
  // written as local files (their file URLs' paths), otherwise through the framework's
  // connection on the destination URL.
  KROVVSURLOutputStreamSource(const KROOmxArray<KROVVSUrl>& idestURLList,
                              const KROOmxArray<KROVVSUrl>& iVVSURLList,
                              const KROUnicodeString& iTmpDir, bool iNativeFile);
  ~KROVVSURLOutputStreamSource() override;

  // archive < 1: the destination of the stream named name (getOutputStreamILB2); a
  // failure code also writes "getOutStream -> getOutputStreamILB2 failed " on standard
  // output. archive >= 1: a new temporary archive "kro-archive-<owner tag>.zip" in the
  // temporary directory, listed before it is created (KROPLMxVVSArchiveFile). oStream
  // is null whenever no lock bytes is handed out.
  // The first call builds the name maps (once, whatever its outcome).
  HRESULT getOutStream(KROILockBytes2*& oStream, const KROUnicodeString& name,
                       int archive) override;
  // E_NOTIMPL always.
  HRESULT getCorelatedOutStream(KROILockBytes2*& oStream, const KROUnicodeString& name) override;
  // The archives created so far, in creation order (a copy; empty when memory runs out).
  virtual KROListValKROUnicodeString getZOutStreams();
  // The number of destination URLs.
  virtual int getStreamCount();
  // The buffered lock bytes of the destination mapped to name: S_OK (or S_FALSE when
  // buffering is switched off) with the lock bytes; S_FALSE and null for a name that is
  // not mapped; the failure code of the file creation, connection or buffering, with
  // null, otherwise.
  virtual HRESULT getOutputStreamILB2(const KROUnicodeString& name, KROILockBytes2*& oLockBytes);

 private:
  // Maps the marshalled names to their destinations. S_FALSE when it already ran;
  // E_INVALIDARG for arrays of different sizes or a destination without a native path
  // (the latter with "FromUrlToNativeFilePath failed KROVVSURLOutputStreamSource::_Init"
  // on standard output); a marshalling failure's code. The names mapped before a
  // failure stay mapped.
  HRESULT _Init();

  KROOmxArray<KROVVSUrl> _DestURLs;
  KROOmxArray<KROVVSUrl> _VVSURLs;
  KROUnicodeString _TmpDir;
  std::unordered_map<KROUnicodeString, KROUnicodeString> _NameToPath;
  std::unordered_map<KROUnicodeString, KROVVSUrl> _NameToUrl;
  bool _NativeFile;
  bool _Initialized = false;
  KROListValKROUnicodeString _ZOutStreams;
};
