// VvsScratchFolder: a private temporary folder (mode 0700) removed with the object.
//
// Its name tells its owner (prefix + KROTempName's tag) and it is registered as a
// temporary of the process (KROTempRegistry), so an interrupted run removes it too, and
// one left by a run that died is swept by the next run that makes one in the same
// folder (KROTempSweep). A kept folder is neither: it is the user's to remove.
#pragma once

#include <filesystem>

class VvsScratchFolder {
 public:
  enum class Lifetime { kTemporary, kKept };

  VvsScratchFolder() = default;
  ~VvsScratchFolder();
  VvsScratchFolder(const VvsScratchFolder&) = delete;
  VvsScratchFolder& operator=(const VvsScratchFolder&) = delete;

  // Makes the folder under parent (default: $TMPDIR, else /tmp), named prefix + the
  // owner's tag, after sweeping the folders of prefix that dead runs left in parent; a
  // kept folder is named prefix + six random characters and stays at destruction.
  // False, with errno set, when it cannot be made.
  bool Create(const std::filesystem::path& parent = {}, const char* prefix = "vvs-",
              Lifetime lifetime = Lifetime::kTemporary);
  const std::filesystem::path& Path() const { return _path; }

 private:
  std::filesystem::path _path;
  bool _keep = false;
};
