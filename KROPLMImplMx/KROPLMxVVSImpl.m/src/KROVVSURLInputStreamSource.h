// KROVVSURLInputStreamSource: the streams of one store's check-in, as the file-server
// client reads them: source URL k is read, under the marshalled name and correlation
// identifier of target URL k, with digest k when the request carried digests.
//
// Built for one check-in and used by the client from one thread during that call.
#pragma once

#include <cstdint>

#include "KROInputStreamSource.h"
#include "KROMD5.h"
#include "KROOmxArray.h"
#include "KROVVSUrl.h"

class KROVVSURLInputStreamSource : public KROInputStreamSource {
 public:
  // The two URL arrays have the same size; the digests are as many or none.
  KROVVSURLInputStreamSource(const KROOmxArray<KROVVSUrl>& iSourceUrls,
                             const KROOmxArray<KROVVSUrl>& iTargetUrls,
                             const KROOmxArray<KROMD5>& iMD5s);
  ~KROVVSURLInputStreamSource() override;

  // Every failure below writes one error record (KROOmx::LogError, severity 1,
  // "VVSISS01" .. "VVSISS04") unless it says otherwise.

  // Advances (also when it fails) and hands out the next source's lock bytes, not yet
  // opened; the caller owns the reference. E_FAIL past the last source; the
  // connection's code when the source cannot be reached. oStream is null on failure.
  HRESULT getNextStream(KROILockBytes2*& oStream) override;
  // The unique identifier of target iIndex + 1; S_FALSE with oID untouched when the
  // target has no "SDv1" descriptor; E_FAIL, nothing logged, for an index out of range.
  HRESULT getStreamCorelationID(int iIndex, KROUnicodeString& oID) override;
  // The marshalled name of target iIndex + 1 (oName emptied first); E_FAIL for an index
  // out of range, the marshalling's code when it fails.
  HRESULT getStreamName(int iIndex, KROUnicodeString& oName) override;
  bool hasNextStream() override;
  // "{MD5}" + 32 lower-case hex digits of digest iIndex + 1 (S_OK), or empty (S_FALSE)
  // when there is none or it is the default digest; nothing logged.
  HRESULT getStreamChecksum(int iIndex, KROUnicodeString& oChecksum) override;
  // The sum of the sources' sizes. Measured once (each source opened read-only,
  // share-deny none) and cached until reset, so later calls open nothing. When one
  // source cannot be measured: its code, oCount 0, nothing cached.
  HRESULT getISSBytesCount(std::int64_t& oCount) override;
  int getStreamCount() override;
  // The size of the source last handed out by getNextStream; E_FAIL before the first.
  HRESULT getStreamSize(std::int64_t& oSize) override;
  // Restarts the iteration and forgets the cached total. S_OK.
  HRESULT reset() override;
  // False only when every source is an existing, readable local file and the variable
  // KROVVSURL_KEEP_INPUT_SHARE_DENY was not set when the process first asked (it is
  // read once per process, thread-safely). True for an empty list.
  bool keepShareDeny() override;

 private:
  HRESULT _getStreamSize(int iPosition, std::int64_t& oSize);

  KROOmxArray<KROVVSUrl> _SourceUrls;
  KROOmxArray<KROVVSUrl> _TargetUrls;
  KROOmxArray<KROMD5> _MD5s;
  int _CurrentIndex = 0;
  std::int64_t _TotalBytes = 0;
  bool _TotalBytesKnown = false;
};
