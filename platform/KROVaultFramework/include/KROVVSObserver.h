// KROVVSObserver: the vault framework's progress observer.
//
// Its operations 1 to 6 take the events of a transfer. They may be called from several
// threads at once (multi-threaded downloads); an implementation synchronises itself.
// Results are passed back to whoever reported the event.
#pragma once

#include <cstdint>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROVVSObserver {
 public:
  virtual ~KROVVSObserver() = default;
  virtual HRESULT Start(std::uint64_t totalSize, int streamCount) = 0;
  virtual HRESULT StartFile(KROUnicodeString fileName, std::uint64_t size) = 0;
  virtual HRESULT EndFile() = 0;
  virtual HRESULT UpdateStatus(std::uint32_t status) = 0;
  virtual HRESULT End() = 0;
  virtual HRESULT PushError(KROUnicodeString& file, KROUnicodeString& error) = 0;
};
