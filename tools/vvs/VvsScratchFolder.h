// VvsScratchFolder: a private temporary folder (mode 0700) removed with the object.
#pragma once

#include <filesystem>

class VvsScratchFolder {
 public:
  VvsScratchFolder() = default;
  ~VvsScratchFolder();
  VvsScratchFolder(const VvsScratchFolder&) = delete;
  VvsScratchFolder& operator=(const VvsScratchFolder&) = delete;

  // Makes the folder under parent (default: $TMPDIR, else /tmp), named prefix + six
  // random characters. False when it cannot be made.
  bool Create(const std::filesystem::path& parent = {}, const char* prefix = "vvs-");
  // Leaves the folder in place at destruction.
  void Keep() { _keep = true; }
  const std::filesystem::path& Path() const { return _path; }

 private:
  std::filesystem::path _path;
  bool _keep = false;
};
