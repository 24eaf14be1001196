// Records of the large-file calls; plain values owned by the caller.
#pragma once

#include "KROList.h"
#include "KROUnicodeString.h"

struct KROZUBLFFileInfo {
  KROZUBLFFileInfo(const KROUnicodeString& fileName, const KROUnicodeString& fileFormat,
                   const KROUnicodeString& logicalFileName)
      : _fileName(fileName), _fileFormat(fileFormat), _logicalFileName(logicalFileName) {}
  KROUnicodeString _fileName;  // path relative to the target directory
  KROUnicodeString _fileFormat;
  KROUnicodeString _logicalFileName;  // the stream's name in the store
};

struct KROZUBLFStagingInfo {
  KROZUBLFStagingInfo(const KROUnicodeString& clientRoot, const KROUnicodeString& serverRoot)
      : _clientRoot(clientRoot), _serverRoot(serverRoot) {}
  KROUnicodeString _clientRoot;  // the staging root as this machine sees it
  KROUnicodeString _serverRoot;  // the same root as the store's server sees it
};

using KROListPtrKROZUBLFFileInfo = KROListPtr<KROZUBLFFileInfo>;
