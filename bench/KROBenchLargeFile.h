// The benchmark's large-file check-in: the one file of a data set checked in by the
// file-server client's large-file call, as a bulk send of a large file does, from the
// data folder through a staging root into a store of its own, all in the step's folder.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "KROBenchDataSet.h"
#include "KROHashDico.h"
#include "KROZUBClientLargeFile.h"
#include "KROZUBEmbeddedStores.h"
#include "KROZUBStoreSecrets.h"
#include "KROZUBTicket.h"

namespace kro_bench {

// Whether files in folder can be cloned (FICLONE), as cp --reflink=always needs.
inline bool CanClone(const std::filesystem::path& folder) {
  const std::filesystem::path a = folder / ".kro-bench-clone-a", b = folder / ".kro-bench-clone-b";
  const int from = ::open(a.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int to = ::open(b.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool cloned =
      from >= 0 && to >= 0 && ::write(from, "x", 1) == 1 && ::ioctl(to, FICLONE, from) == 0;
  if (from >= 0) ::close(from);
  if (to >= 0) ::close(to);
  std::error_code ignored;
  std::filesystem::remove(a, ignored);
  std::filesystem::remove(b, ignored);
  return cloned;
}

// True when the data set's single file was stored. The store is the embedded large-file
// store of a data folder in the step's folder (a store must be one the settings serve,
// and the step's process is its own, so the variable set here ends with it).
inline bool CheckinLargeFile(const DataSet& data, const std::filesystem::path& scratch) {
  std::error_code error;
  std::filesystem::create_directories(scratch / "staging", error);
  const std::string store = KROZUBEmbeddedStores::kLargeFileStore;
  std::filesystem::create_directories(scratch / "data" / "stores" / store, error);
  if (error || data.files.size() != 1) return false;
  ::setenv("KRO_DATA_DIR", (scratch / "data").c_str(), 1);
  std::string secret;
  if (FAILED(KROZUBStoreSecrets::Get(KROUnicodeString(store), true, secret))) return false;
  const KROUnicodeString actionUrl(KROZUBEmbeddedStores::ActionUrl(store));
  const KROUnicodeString logical("large_bin");
  const KROUnicodeString ticket =
      KROZUBTicket::Issue(KROUnicodeString(store), secret, actionUrl, KROZUBOperation::Checkin,
                          {logical}, std::time(nullptr) + 3600);
  KROZUBLFFileInfo file(KROUnicodeString(data.files[0].filename().string()), "bin", logical);
  KROListPtrKROZUBLFFileInfo files;
  files.Append(&file);
  const KROUnicodeString root((scratch / "staging").string());
  KROZUBLFStagingInfo staging(root, root);
  KROHashDico options(10);
  unsigned char flag = 1;
  KROUnicodeString receipt;
  return SUCCEEDED(KROZUBClientLargeFile::CheckinLargeFile(
      ticket, actionUrl, "bench", options, KROUnicodeString(data.folder.string()), files, staging,
      "bench", KRO_ZUB_LF_MARKER, flag, receipt));
}

}  // namespace kro_bench
