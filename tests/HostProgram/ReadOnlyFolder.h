// ReadOnlyFolder: a folder nobody can write into, for the scope.
//
// The superuser ignores mode bits, so as root the folder is a tmpfs mount remounted
// read-only; as anyone else it is an ordinary folder with mode 0555. Ready() is false
// (and Why() says why) when neither could be arranged; the test should then skip.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path path) : _path(std::move(path)) {
    std::error_code ec;
    std::filesystem::create_directories(_path, ec);
    if (ec) {
      _why = "cannot create " + _path.string() + ": " + ec.message();
      return;
    }
    if (::geteuid() != 0) {
      std::filesystem::permissions(_path, std::filesystem::perms(0555), ec);
      _ready = !ec;
      if (ec) _why = "chmod 0555: " + ec.message();
      return;
    }
    if (::mount("tmpfs", _path.c_str(), "tmpfs", 0, "size=1m") != 0) {
      _why = std::string("mount tmpfs: ") + std::strerror(errno);
      return;
    }
    _mounted = true;
    _ready = ::mount("tmpfs", _path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    if (!_ready) _why = std::string("remount read-only: ") + std::strerror(errno);
  }
  ~ReadOnlyFolder() {
    std::error_code ec;
    if (_mounted)
      ::umount2(_path.c_str(), MNT_DETACH);
    else
      std::filesystem::permissions(_path, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool Ready() const { return _ready; }
  const std::string& Why() const { return _why; }
  const std::filesystem::path& path() const { return _path; }

 private:
  std::filesystem::path _path;
  bool _mounted = false;
  bool _ready = false;
  std::string _why;
};
