// KROZUBLargeFileCheckoutSession: one run of KROZUBClientLargeFile::CheckoutLargeFile.
//
// For each listed file: the store's side opens the stream through the connection
// (KROZUBStoreConnection::Get, which checks the ticket) and places a copy of it in the
// request folder as its server sees it, <server root>/<marker>/<unique name>/<logical
// name> (KROFileCopy from the store's own file, KROZUBStoreConnection::LocalPath: a clone
// where the file system can, else a copy, never a hard link; a streamed copy from the
// reader when the connection keeps no local files, KRO_E_ZUB_NOT_SUPPORTED), checked against
// the store's record (size, and MD5 when recorded). The client's side then takes the file
// from <client root>/<marker>/<unique name>/<logical name> and puts it at
// <target directory>/<file name>, creating missing folders: by rename on the same file
// system, else by KROFileCopy. So the delivered file never shares its inode with the
// stored stream, and editing it in place never changes what the store keeps.
// No half-written file ever stands under a final name; the stored stream is never
// changed or removed; the request folder is removed at the end, also after failures.
//
// Every file's names are checked before anything is touched (E_INVALIDARG for an
// absolute file name, one climbing out with "..", a logical name that is not a plain
// file name). A failed file is reported (the connection's last error text) and the next
// one is tried. A monitor, when given, hears the run as KROZUBClientLargeFile::
// CheckoutLargeFile says. The ticket is handed to the store only. Not thread-safe; one run per
// object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KROIZUBClientMonitor.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBLFFileInfo.h"
#include "KROZUBStagingFolder.h"
#include "KROZUBStoreConnection.h"

class KROZUBLargeFileCheckoutSession {
 public:
  // The arguments other than access must outlive the session; monitor may be null.
  KROZUBLargeFileCheckoutSession(KROZUBStoreAccess access, const KROUnicodeString& connection,
                                 const KROUnicodeString& targetDirectory,
                                 const KROZUBLFStagingInfo& staging, const char* marker,
                                 KROIZUBClientMonitor* monitor = nullptr);

  // S_OK when every file arrived; else the first failure's code (E_INVALIDARG also for a
  // missing target directory or staging root). May throw std::bad_alloc (the caller's
  // boundary catches).
  HRESULT Run(const KROListPtrKROZUBLFFileInfo& files);

 private:
  HRESULT Prepare();
  HRESULT Check(int position, const KROZUBLFFileInfo* file, KROUnicodeString& error) const;
  HRESULT CheckoutFile(const KROZUBLFFileInfo& file, KROUnicodeString& error);
  // The store's side: the stream as <request folder>/<name>, with the size recorded.
  HRESULT Stage(const KROUnicodeString& name, std::uint64_t& size, KROUnicodeString& error);
  HRESULT StageFromReader(KROZUBStreamReader& reader, const KROUnicodeString& name,
                          const std::string& folder, KROUnicodeString& error);
  // The client's side: the staged file to its final place.
  HRESULT Place(const std::string& staged, const std::string& target, std::uint64_t size,
                KROUnicodeString& error);
  std::string ServerFolder() const;
  void Fail(HRESULT hr, const KROUnicodeString& text);
  // The file's failure, to the monitor if there is one.
  void Report(const KROUnicodeString& name, const KROUnicodeString& text);

  const KROZUBStoreAccess _access;  // handed to the connection when the run opens it
  const KROUnicodeString& _connection;
  const KROUnicodeString& _targetDirectory;
  const KROZUBLFStagingInfo& _staging;
  std::string _marker;
  KROIZUBClientMonitor* const _monitor;
  std::unique_ptr<KROZUBStoreConnection> _store;
  KROZUBStagingFolder _folder;
  std::vector<unsigned char> _buffer;
  HRESULT _result = S_OK;
};
