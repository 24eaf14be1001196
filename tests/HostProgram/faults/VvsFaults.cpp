// libVvsFaults.so: disk faults for one run of the host program, loaded with LD_PRELOAD.
//
// VVS_FAULTS holds a comma-separated list of what goes wrong:
//   sync             every fsync, fdatasync and syncfs fails with EIO (a disk that
//                    cannot make data durable);
//   folder-sync      fsync of a folder fails with EIO (its new names may be lost);
//   close:NAME       closing a file named NAME that was open for writing inside the
//                    program's private download folder (".vvs-get-*") fails with EIO,
//                    the descriptor closed all the same, as Linux does; a file written
//                    under a temporary that its close renames to NAME (".kro-write-*")
//                    has that rename fail with EIO, and a file without a name that its
//                    close links as NAME has that link fail with EIO: the last step of
//                    the same close;
//   appear:NAME      when that file is closed, or linked as NAME, another program
//                    creates NAME, holding "appeared\n", in the folder the download
//                    goes to;
//   no-rename-flags  renameat2 with any flag fails with EINVAL, as on file systems
//                    without them.
// The other calls go to the C library unchanged. Only the download's own files are
// touched, so every other step of the program runs as usual.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Faults {
  bool sync = false;
  bool folderSync = false;
  bool noRenameFlags = false;
  std::string failClose;  // a file name, or empty
  std::string appear;     // a file name, or empty
};

const Faults& Active() {
  static const Faults faults = [] {
    Faults f;
    const char* text = std::getenv("VVS_FAULTS");
    std::string list = text ? text : "";
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t comma = std::min(list.find(',', start), list.size());
      const std::string fault = list.substr(start, comma - start);
      if (fault == "sync")
        f.sync = true;
      else if (fault == "folder-sync")
        f.folderSync = true;
      else if (fault == "no-rename-flags")
        f.noRenameFlags = true;
      else if (fault.rfind("close:", 0) == 0)
        f.failClose = fault.substr(6);
      else if (fault.rfind("appear:", 0) == 0)
        f.appear = fault.substr(7);
      start = comma + 1;
    }
    return f;
  }();
  return faults;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The path of a descriptor open for writing in a private download folder, else "".
std::string DownloadFile(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return "";
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return "";
  const std::string text(path, static_cast<std::size_t>(n));
  return text.find("/.vvs-get-") == std::string::npos ? "" : text;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The folder that holds the private download folder the file is in.
std::string TargetFolder(const std::string& path) {
  const std::size_t mark = path.rfind("/.vvs-get-");
  return path.substr(0, mark);
}

int FailWith(int error) {
  errno = error;
  return -1;
}

}  // namespace

extern "C" {

// Another program's file NAME in the folder that the download into path goes to.
void Appear(const std::string& path) {
  static const auto real = Next<int (*)(int)>("close");
  const std::string other = TargetFolder(path) + "/" + BaseName(path);
  const int created = ::open(other.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (created >= 0) {
    (void)!::write(created, "appeared\n", 9);
    real(created);
  }
}

int close(int fd) {
  static const auto real = Next<int (*)(int)>("close");
  const Faults& faults = Active();
  const std::string path =
      faults.failClose.empty() && faults.appear.empty() ? std::string() : DownloadFile(fd);
  const int closed = real(fd);
  if (path.empty() || closed != 0) return closed;
  const std::string name = BaseName(path);
  if (name == faults.appear) Appear(path);
  return name == faults.failClose ? FailWith(EIO) : closed;
}

int linkat(int oldDirectory, const char* oldPath, int newDirectory, const char* newPath,
           int flags) {
  static const auto real = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  // The close of a download written without a name ends in this link.
  const std::string to = newPath;
  const bool closing = to.find("/.vvs-get-") != std::string::npos;
  if (closing && BaseName(to) == Active().failClose) return FailWith(EIO);
  const int linked = real(oldDirectory, oldPath, newDirectory, newPath, flags);
  if (linked == 0 && closing && BaseName(to) == Active().appear) Appear(to);
  return linked;
}

int fsync(int fd) {
  static const auto real = Next<int (*)(int)>("fsync");
  struct stat status {};
  const bool folder = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
  return Active().sync || (folder && Active().folderSync) ? FailWith(EIO) : real(fd);
}

int fdatasync(int fd) {
  static const auto real = Next<int (*)(int)>("fdatasync");
  return Active().sync ? FailWith(EIO) : real(fd);
}

int syncfs(int fd) {
  static const auto real = Next<int (*)(int)>("syncfs");
  return Active().sync ? FailWith(EIO) : real(fd);
}

int renameat2(int oldDirectory, const char* oldPath, int newDirectory, const char* newPath,
              unsigned int flags) {
  static const auto real =
      Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  if (flags != 0 && Active().noRenameFlags) return FailWith(EINVAL);
  // The close of a download written under a temporary ends in this rename.
  const std::string from = oldPath, to = newPath;
  const bool closing =
      BaseName(from).rfind(".kro-write-", 0) == 0 && to.find("/.vvs-get-") != std::string::npos;
  if (closing && !Active().failClose.empty() && BaseName(to) == Active().failClose)
    return FailWith(EIO);
  return real(oldDirectory, oldPath, newDirectory, newPath, flags);
}

}  // extern "C"
