// InfoMessage: the identifier of one XML trace message. Each new object takes the next
// number of a process-wide counter (1, 2, 3, ...), so identifiers are unique within the
// process and increase in creation order. Thread-safe.
#pragma once

#include <cstdint>

#include "KROOmsSystem_export.h"

class KROOMSSYSTEM_EXPORT InfoMessage {
 public:
  InfoMessage();

  std::uint64_t Id() const { return _id; }

 private:
  std::uint64_t _id;
};
