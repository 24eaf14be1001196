// VvsVerifyMonitor: the monitor of a checkout that needs only what failed (vvs verify,
// vvs cat): it keeps the error reported for each stream (by its name; "" for the whole
// request) and ignores the progress. Not thread-safe: one checkout on one thread.
#pragma once

#include <map>
#include <string>

#include "KROIZUBClientMonitor.h"

class VvsVerifyMonitor final : public KROIZUBClientMonitor {
 public:
  HRESULT Start(std::uint64_t totalSize, int streamCount) override;
  HRESULT StartFile(KROUnicodeString fileName, std::uint64_t size) override;
  HRESULT EndFile() override;
  HRESULT UpdateStatus(std::uint32_t status) override;
  HRESULT End() override;
  HRESULT PushError(KROUnicodeString& file, KROUnicodeString& error) override;

  // The latest error reported for name; empty when none.
  std::string ErrorOf(const std::string& name) const;

 private:
  std::map<std::string, std::string> _errors;
};
