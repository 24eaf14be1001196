// Helpers shared by the fuzz harnesses: a failed property stops the process (so that
// libFuzzer keeps the input), and a private folder is the only place harnesses write.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#define KRO_FUZZ_CHECK(condition)                                                 \
  do {                                                                            \
    if (!(condition)) ::kro_fuzz::PropertyFailed(__FILE__, __LINE__, #condition); \
  } while (0)

namespace kro_fuzz {

// The private folder, once made; never destroyed, so that the exit handler can still
// use it after static destructors have run.
inline std::filesystem::path*& MadePrivateDir() {
  static std::filesystem::path* dir = nullptr;
  return dir;
}

inline void RemovePrivateDir() {
  if (const std::filesystem::path* dir = MadePrivateDir()) {
    std::error_code ignored;
    std::filesystem::remove_all(*dir, ignored);
  }
}

// Stops the process, as libFuzzer expects of a finding, without leaving files behind.
[[noreturn]] inline void PropertyFailed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n",
               std::filesystem::path(file).filename().c_str(), line, condition);
  RemovePrivateDir();
  std::abort();
}

// The fuzz input as text (any bytes, NUL included).
inline std::string Text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A folder of this process's own (mode 0700, under $TMPDIR or /tmp), made at the first
// call and removed with its content when the process exits or a property fails.
inline const std::filesystem::path& PrivateDir() {
  if (MadePrivateDir() == nullptr) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kro-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    MadePrivateDir() = new std::filesystem::path(pattern);
    std::atexit(RemovePrivateDir);
  }
  return *MadePrivateDir();
}

// Replaces the file with the bytes, readable by this user only (as settings files that
// hold secrets must be); a failure stops the run (a harness that cannot write its input
// would test nothing).
inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  KRO_FUZZ_CHECK(fd >= 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    KRO_FUZZ_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
  KRO_FUZZ_CHECK(::close(fd) == 0);
}

}  // namespace kro_fuzz
