// An observer for the benchmark's checkouts: accepts every report and shows nothing, so
// that printing costs no time in the figures.
#pragma once

#include <cstdint>

#include "KROVVSObserver.h"

namespace kro_bench {

class QuietObserver : public KROVVSObserver {
 public:
  HRESULT Start(std::uint64_t, int) override { return S_OK; }
  HRESULT StartFile(KROUnicodeString, std::uint64_t) override { return S_OK; }
  HRESULT EndFile() override { return S_OK; }
  HRESULT UpdateStatus(std::uint32_t) override { return S_OK; }
  HRESULT End() override { return S_OK; }
  HRESULT PushError(KROUnicodeString&, KROUnicodeString&) override { return S_OK; }
};

}  // namespace kro_bench
