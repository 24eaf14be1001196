// KROZUBLargeFileCheckinSession: one run of KROZUBClientLargeFile::CheckinLargeFile.
//
// Each listed file, <target directory>/<file name> in the large-file working root, is
// copied (KROFileCopy: a clone where the file system can, never a hard link, so the
// stored stream never shares its inode with the working file) into a request folder of
// name>, and the store, reached through a connection whose access carries the server
// staging root, takes it in from there (KROZUBStoreConnection::AdoptFile) by the path
// relative to that root, <marker>/<unique name>/<logical name>; one Stat then gives what
// it recorded. A store that cannot take staged files (KRO_E_ZUB_NOT_SUPPORTED: a store
// server without a staging root for the store, or whose staging root is not the folder
// this host stages in) is sent each file instead, as one put streamed from the file with
// its MD5 (the store checks it); the files after the first go straight from the working
// root, unstaged. The request folder is removed afterwards, also after failures;
// the file in the working root is never changed or removed. A failed file is reported
// (the connection's last error text) and the next one is tried. The ticket is handed to
// the store only. Not thread-safe; one run per object.
#pragma once

#include <memory>
#include <string>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBCheckinReceipt.h"
#include "KROZUBLFFileInfo.h"
#include "KROZUBStagingFolder.h"
#include "KROZUBStoreConnection.h"

class KROZUBLargeFileCheckinSession {
 public:
  // The arguments other than access must outlive the session; the server staging root
  // of access is set from staging by the session.
  KROZUBLargeFileCheckinSession(KROZUBStoreAccess access, const KROUnicodeString& connection,
                                const KROUnicodeString& targetDirectory,
                                const KROZUBLFStagingInfo& staging, const char* marker);

  // Checks in every file, then appends the receipt of what was stored. S_OK when all
  // were stored; else the first failure's code (E_INVALIDARG for a missing target
  // directory or staging root, an absolute file name or one that climbs out with "..",
  // and a logical name that is empty or not a single path component). May throw
  // std::bad_alloc (the caller's boundary catches).
  HRESULT Run(const KROListPtrKROZUBLFFileInfo& files, KROUnicodeString& receipt);

 private:
  HRESULT Prepare();
  HRESULT CheckinFile(int position, const KROZUBLFFileInfo* file, KROUnicodeString& error);
  // Streams the file at path to the store as stream name (a put, in chunks), its MD5
  // given at the end.
  HRESULT SendFile(const KROUnicodeString& name, const std::string& path, KROUnicodeString& error);
  void Fail(HRESULT hr, const KROUnicodeString& text);

  KROZUBStoreAccess _access;  // handed to the connection when the run opens it
  const KROUnicodeString& _connection;
  const KROUnicodeString& _targetDirectory;
  const KROZUBLFStagingInfo& _staging;
  std::string _marker;
  std::unique_ptr<KROZUBStoreConnection> _store;
  KROZUBStagingFolder _folder;
  KROZUBCheckinReceipt _receipt;
  HRESULT _result = S_OK;
  bool _sendFiles = false;  // the store takes no staged files
};
