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

  HRESULT getNextStream(KROILockBytes2*& oStream) override;
  HRESULT getStreamCorelationID(int iIndex, KROUnicodeString& oID) override;
  HRESULT getStreamName(int iIndex, KROUnicodeString& oName) override;
  bool hasNextStream() override;
  HRESULT getStreamChecksum(int iIndex, KROUnicodeString& oChecksum) override;
  HRESULT getISSBytesCount(std::int64_t& oCount) override;
  int getStreamCount() override;
  HRESULT getStreamSize(std::int64_t& oSize) override;
  HRESULT reset() override;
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
