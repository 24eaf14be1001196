// KROInputStreamSource: what the file-server client reads a check-in's streams from.
//
// The client calls the operations in this slot order. Indexes are 0-based stream
// positions. Streams are handed out as lock bytes not yet opened; the caller owns one
// reference on each and releases it.
#pragma once

#include <cstdint>

#include "KROILockBytes2.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBClient_export.h"

class KROZUBCLIENT_EXPORT KROInputStreamSource {
 public:
  // Advances to the next stream and hands out its lock bytes.
  virtual HRESULT getNextStream(KROILockBytes2*& oStream) = 0;
  // The identifier correlating stream i with its server record; S_FALSE when none.
  virtual HRESULT getStreamCorelationID(int iIndex, KROUnicodeString& oID) = 0;
  // The format of stream i; this base answers S_FALSE with an empty format.
  virtual HRESULT getStreamFormat(int iIndex, KROUnicodeString& oFormat);
  // The name under which the server stores stream i.
  virtual HRESULT getStreamName(int iIndex, KROUnicodeString& oName) = 0;
  virtual bool hasNextStream() = 0;
  // "{MD5}" + 32 lower-case hex digits (S_OK), or empty (S_FALSE) when unknown.
  virtual HRESULT getStreamChecksum(int iIndex, KROUnicodeString& oChecksum) = 0;
  // The total number of bytes of all streams.
  virtual HRESULT getISSBytesCount(std::int64_t& oCount) = 0;
  virtual int getStreamCount() = 0;
  // The size of the stream last handed out by getNextStream.
  virtual HRESULT getStreamSize(std::int64_t& oSize) = 0;
  virtual HRESULT reset() = 0;
  // Whether input files must keep their share-deny mode when opened.
  virtual bool keepShareDeny() = 0;
  virtual ~KROInputStreamSource() = default;
};
