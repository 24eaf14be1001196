// SmallFileSystem: a folder on a file system of its own that fills up after a few
// hundred kilobytes, for the scope.
//
// Mounting needs the superuser; Ready() is false (and Why() says why) otherwise, and
// the test should then skip.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

class SmallFileSystem {
 public:
  SmallFileSystem(std::filesystem::path path, const char* size) : _path(std::move(path)) {
    std::error_code ec;
    std::filesystem::create_directories(_path, ec);
    if (ec) {
      _why = "cannot create " + _path.string() + ": " + ec.message();
      return;
    }
    if (::geteuid() != 0) {
      _why = "mounting a small file system needs the superuser";
      return;
    }
    const std::string options = std::string("size=") + size + ",mode=0700";
    _ready = ::mount("tmpfs", _path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!_ready) _why = std::string("mount tmpfs: ") + std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (_ready) ::umount2(_path.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Ready() const { return _ready; }
  const std::string& Why() const { return _why; }

 private:
  std::filesystem::path _path;
  bool _ready = false;
  std::string _why;
};
