// KROPLMxVVSHelperServices: staging roots of large-file transfers and temporary folder
// names (static functions and process-wide data only).
#pragma once

#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROPLMxVVSHelperServices {
 public:
  KROPLMxVVSHelperServices() = delete;

  // Works out both staging roots from the large-file settings, once per process
  // (thread-safe). The first call returns the settings' code on failure; later calls
  // return S_OK whatever the first found.
  static HRESULT InitLFStagingDir();
  // Assign the staging root as the client (server) sees it; on failure return the
  // initialisation's code with the output untouched.
  static HRESULT GetLFClientRootStagingDir(KROUnicodeString& root);
  static HRESULT GetLFServerRootStagingDir(KROUnicodeString& root);
  // The folder an archive is unpacked into: the file name after the last "\" without
  // its last four characters. E_FAIL (with a message) for a path without "\" or ending
  // in "\".
  static HRESULT GetTmpFolderName(KROUnicodeString& path, KROUnicodeString& name);

 private:
  static KROUnicodeString _LFClientRootStagingDir;
  static KROUnicodeString _LFServerRootStagingDir;
};
