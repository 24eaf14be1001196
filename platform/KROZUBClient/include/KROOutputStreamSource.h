// KROOutputStreamSource: where the file-server client writes the streams of a checkout.
//
// The client calls getOutStream(stream, name, 0) once per downloaded stream, with the
// stream's marshalled name, and getOutStream(stream, name, n >= 1) for a zip archive that
// carries several streams as entries named by their marshalled names. The lock bytes
// handed out belong to the caller (one reference), not yet opened.
#pragma once

#include "KROILockBytes2.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBClient_export.h"

class KROZUBCLIENT_EXPORT KROOutputStreamSource {
 public:
  // S_OK with a lock bytes; S_FALSE (null) for a name the sink does not want; a failure.
  virtual HRESULT getOutStream(KROILockBytes2*& oStream, const KROUnicodeString& name,
                               int archive) = 0;
  // A stream correlated with another one; this base answers E_NOTIMPL with oStream null.
  virtual HRESULT getCorelatedOutStream(KROILockBytes2*& oStream, const KROUnicodeString& name);
  virtual ~KROOutputStreamSource() = default;
};
