// KROPLMxVVSHelperServices: staging roots of large-file transfers and temporary folder
// names (static functions and process-wide data only).
#pragma once

#include <mutex>

#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROPLMxVVSHelperServices {
 public:
  KROPLMxVVSHelperServices() = delete;

  // --- Large-file staging roots ----------------------------------------------------
  // Works out both staging roots from the large-file settings (LFRootDirWrapper), once
  // per process: the client root is always the Windows staging root, the server root
  // the Unix one for a UnixServer and the Windows one otherwise. Thread-safe: concurrent
  // first calls wait until the one attempt is complete. The first call returns the
  // settings' code on failure, and the roots then stay empty; later calls return S_OK
  // without consulting the settings again, whatever the first found.
  static HRESULT InitLFStagingDir();
  // Assign the staging root as the client (server) sees it; on failure return the
  // initialisation's code with the output untouched. Thread-safe.
  static HRESULT GetLFClientRootStagingDir(KROUnicodeString& root);
  static HRESULT GetLFServerRootStagingDir(KROUnicodeString& root);

  // --- Temporary folders -----------------------------------------------------------
  // The folder an archive is unpacked into: the file name after the last "\" without
  // its last four characters (its extension, as ".zip"); only "\" separates here. On
  // success assigns name. E_FAIL, name untouched, with one line on standard output:
  //   no "\" in the path      "KROPLMxVVSHelperServices::GetTmpFolderName Invalid file path "
  //   the path ends in "\"    "KROPLMxVVSHelperServices::GetTmpFolderName Empty file name in path <path>"
  //   the file name has four  "KROPLMxVVSHelperServices::GetTmpFolderName File name too short in path <path>"
  //   characters or fewer     (nothing would be left to name the folder)
  static HRESULT GetTmpFolderName(KROUnicodeString& path, KROUnicodeString& name);

 private:
  static KROUnicodeString _LFClientRootStagingDir;
  static KROUnicodeString _LFServerRootStagingDir;
  static std::once_flag _LFStagingDirInitialised;
};
