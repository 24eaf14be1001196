// KROIZUBClientMonitorTS: the progress events of a multi-threaded checkout, in slot order.
// Called concurrently by the download threads; each thread calls End once when it has
// finished. Counted (COM-style QueryInterface/AddRef/Release first).
#pragma once

#include <cstdint>

#include "KROSysTSUnicodeString.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBClient_export.h"

class KROZUBCLIENT_EXPORT KROIZUBClientMonitorTS {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT Start(std::uint64_t totalSize, int streamCount) = 0;
  // Forwards to the thread-safe form.
  virtual HRESULT StartFile(KROUnicodeString& fileName, std::uint64_t size);
  virtual HRESULT StartFile(KROSysTSUnicodeString fileName, std::uint64_t size) = 0;
  virtual HRESULT EndFile() = 0;
  virtual HRESULT UpdateStatus(std::uint32_t status) = 0;
  virtual HRESULT End() = 0;
  // Forwards to the thread-safe form.
  virtual HRESULT PushError(KROUnicodeString& file, KROUnicodeString& error);
  virtual HRESULT PushError(KROSysTSUnicodeString file, KROSysTSUnicodeString error) = 0;
  virtual HRESULT SetReturnCode(std::int32_t code) = 0;

 protected:
  virtual ~KROIZUBClientMonitorTS() = default;
};
