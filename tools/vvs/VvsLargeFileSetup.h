// VvsLargeFileSetup: the large-file settings of this machine, written in one step.
//
// The module reads five settings for large files (KROLFRootDirSettingsReader): each from
// its environment variable when that holds something, else from the settings repository
// LargeFile.json, whose keys end in one blank. The Windows roots are read on every
// platform; here they name the same folders as the Unix ones. Stateless; thread-safe
// as far as the file system is.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "KROTypes.h"

struct VvsLargeFileSetting {
  const char* variable;  // the environment variable that wins
  const char* key;       // its key in LargeFile.json (with the trailing blank)
};

class VvsLargeFileSetup {
 public:
  // The five settings, in the order the module reads them.
  static const std::vector<VvsLargeFileSetting>& Settings();
  // The repository file: <settings folder>/LargeFile.json; empty without a folder.
  static std::filesystem::path File();
  // Makes root/work (the working root) and root/staging (the staging root), 0700 when
  // new, and writes LargeFile.json naming them (server type 1, Unix) whole or not at all,
  // the file 0600 and its folder made 0700 when missing. An existing LargeFile.json is
  // replaced only when replace is true. Failures, with problem naming the file or
  // folder: STG_E_FILEALREADYEXISTS (the file exists, replace false), E_INVALIDARG (root
  // not absolute after resolving, or it holds a control character), and the file
  // system's codes (KROAtomicFile's).
  static HRESULT Write(const std::filesystem::path& root, bool replace, std::string& problem);
  // LargeFile.json checked as the module checks it: S_OK when valid, S_FALSE when there
  // is none, E_FAIL with problem naming the file and the key when it is broken.
  static HRESULT Check(std::string& problem);
  // The setting's value in LargeFile.json (as the module reads it); false when unset.
  static bool Read(const VvsLargeFileSetting& setting, std::string& value);
};
