// Helpers of the sink programs: destinations, vault URLs and what reached the disk.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KROFile.h"
#include "KROILockBytes2.h"
#include "KROOmxSR.h"
#include "KROTestSupport.h"
#include "KROVVSUrl.h"

namespace sinks {

using LB = KROOmxSR<KROILockBytes2>;

inline KROVVSUrl VaultUrl(int i) {
  return KROVVSUrl("zub", "",
                   KROUnicodeString("(0123456789ABCDEF0123456789ABCD" + std::to_string(10 + i) +
                                    ")SDv1(pdf,'Doc',1,1,'k','main')"));
}

// The bytes on disk of the file that path is, or becomes at its session's Close: a
// destination written from scratch (KRO_FILE_REPLACE_AT_CLOSE) writes until then a file
// without a name that this process holds open (its descriptor's link reads
// "<folder>/#<inode> (deleted)"), or, where the file system has none, a hidden temporary
// beside path. 0 when there is none of them.
inline std::uintmax_t DiskSize(const std::filesystem::path& path) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ec);
    const std::string name = target.filename().string();
    if (!ec && target.parent_path() == path.parent_path() && name.starts_with("#") &&
        name.ends_with(" (deleted)"))
      return std::filesystem::file_size(entry.path(), ec);
  }
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
    if (entry.path().filename().string().rfind(".kro-write-", 0) == 0) return entry.file_size(ec);
  }
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// A file lock bytes on path, opened for writing.
inline LB OpenFile(const std::filesystem::path& path) {
  LB lb;
  EXPECT_HR(S_OK, KROCreateFileILockBytes2(KROUnicodeString(path.string()), lb.Put(), 0));
  if (lb) {
    EXPECT_HR(S_OK, lb->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
  }
  return lb;
}

// Appends count bytes at offset.
inline void Write(KROILockBytes2* lb, std::uint64_t offset, std::size_t count) {
  const std::string data(count, 'd');
  ULONG written = 0;
  ASSERT_HR(S_OK, lb->WriteAt(offset, data.data(), static_cast<ULONG>(count), &written));
  ASSERT_EQ(count, written);
}

// The program only means something in the environment ctest gives it.
inline void ExpectEnv(const char* name, const char* value) {
  const char* actual = std::getenv(name);
  if (value == nullptr) {
    ASSERT_EQ(nullptr, actual) << name << " must be unset for this program (run it through ctest)";
  } else {
    ASSERT_NE(nullptr, actual) << name << " must be " << value << " (run it through ctest)";
    ASSERT_STREQ(value, actual) << name;
  }
}

}  // namespace sinks
