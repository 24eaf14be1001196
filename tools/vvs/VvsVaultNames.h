// VvsVaultNames: the vault URLs vvs makes for files, and the file names it gives to
// the streams it downloads.
#pragma once

#include <string>

#include "KROVVSUrl.h"

class VvsVaultNames {
 public:
  // A new vault URL for a file called fileName:
  //   zub:(<32 upper-case hex digits>)SDv1(<format>,'<name>',1,1,'vvs','main')
  // with a fresh random identifier, the file name as the stream's name (each "'"
  // doubled) and its extension in lower case as the format (letters and digits only,
  // at most 16; "bin" otherwise).
  static KROVVSUrl NewUrl(const std::string& fileName);
  // Whether the URL names a stream of the plug-in's schemes: "zub" or "plmx" with a
  // body "(<identifier>)<descriptor>", or "largefile" with an "LFInfo(" body.
  static bool IsVaultUrl(const KROVVSUrl& url);
  // The file name a downloaded stream gets: the stream's name from the URL when it is a
  // plain file name (not empty, not "." or "..", no "/", "\" or control characters, at
  // most 255 bytes, not hidden), so that a URL cannot place a file outside the target
  // folder; else its identifier followed by "." and its format.
  static std::string LocalName(const KROVVSUrl& url);
  // Why a stream named fileName would not come back under that name (the rule of
  // LocalName), in words; "" when it would.
  static std::string NameProblem(const std::string& fileName);
};
