// KROVVSSilentObserver: the observer handed out while the host has installed none.
//
// Takes every event and answers S_OK, so that transfers run the same way with or without
// a host watching them. Stateless, hence safe from any number of threads.
#pragma once

#include "KROVVSObserver.h"

class KROVVSSilentObserver : public KROVVSObserver {
 public:
  HRESULT Start(std::uint64_t totalSize, int streamCount) override;
  HRESULT StartFile(KROUnicodeString fileName, std::uint64_t size) override;
  HRESULT EndFile() override;
  HRESULT UpdateStatus(std::uint32_t status) override;
  HRESULT End() override;
  HRESULT PushError(KROUnicodeString& file, KROUnicodeString& error) override;
};
