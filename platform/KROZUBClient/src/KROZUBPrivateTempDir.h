// KROZUBPrivateTempDir: a new folder of this user only (mode 0700) under $TMPDIR (else
// /tmp), "kro-zub-checkout-<owner tag>" (KROTempName), for the temporary archives of a
// checkout; removed with everything in it when the object goes, or by an interruption
// (KROTempRegistry). The first one a process makes sweeps the folders that dead
// processes left there (KROTempSweep). Not thread-safe to create; its path may be read
// from any thread.
#pragma once

#include <string>

#include "KROTypes.h"

class KROZUBPrivateTempDir {
 public:
  KROZUBPrivateTempDir() = default;
  ~KROZUBPrivateTempDir();
  KROZUBPrivateTempDir(const KROZUBPrivateTempDir&) = delete;
  KROZUBPrivateTempDir& operator=(const KROZUBPrivateTempDir&) = delete;

  // S_OK, or the system's code with error saying why.
  HRESULT Create(std::string& error);
  const std::string& Path() const { return _path; }

 private:
  std::string _path;
};
