// KROLFRootDirSettingsReader: reads the four large-file roots and the server type.
//
// Each root comes from its environment variable when that is set and not empty, else
// from its key in the repository "LargeFile" (every key ends in one blank and is looked
// up exactly so). The server type comes from "LFServerType" in the environment when it
// is set at all, even empty (converted as atoi converts), else from the repository; it is
// WindowsServer for the value 2 and UnixServer for anything else. The values are used
// exactly as read: no trimming, no change of separators, no check of the directories.
#pragma once

#include <string>

#include "KROILFSettingSource.h"
#include "KROTypes.h"
#include "LFRootDirWrapper.h"

class KROLFRootDirSettingsReader {
 public:
  KROLFRootDirSettingsReader() = delete;

  // Reads in the order Unix working, Windows working, Unix staging, Windows staging,
  // server type, and stops at the first value that neither place provides: E_FAIL, with
  // problem saying which value is missing and where it was looked for
  // (KROILFSettingSource::WhyNotRead), and nothing later is looked up. S_OK with settings
  // replaced (prefix empty) otherwise; settings untouched on failure. E_OUTOFMEMORY if
  // memory runs out. Never throws.
  static HRESULT Read(KROILFSettingSource& source, LFRootDirWrapper& settings,
                      std::string& problem);
};
