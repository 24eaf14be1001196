// KROIZUBClientMonitor: the progress events of one check-in, in slot order. The client
// calls them on the thread that runs the check-in; results are passed back to it.
#pragma once

#include <cstdint>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBClient_export.h"

class KROZUBCLIENT_EXPORT KROIZUBClientMonitor {
 public:
  virtual HRESULT Start(std::uint64_t totalSize, int streamCount) = 0;
  virtual HRESULT StartFile(KROUnicodeString fileName, std::uint64_t size) = 0;
  virtual HRESULT EndFile() = 0;
  // status: bytes moved so far in the current file.
  virtual HRESULT UpdateStatus(std::uint32_t status) = 0;
  virtual HRESULT End() = 0;
  virtual HRESULT PushError(KROUnicodeString& file, KROUnicodeString& error) = 0;
  virtual ~KROIZUBClientMonitor() = default;
};
