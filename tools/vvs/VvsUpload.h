// VvsUpload: local files sent to the vault in one bulk send, as a host sends them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "VvsHost.h"
#include "VvsIndexPending.h"
#include "VvsProgress.h"
#include "VvsPutSources.h"
#include "VvsReceipts.h"

struct VvsUploadItem {
  std::string given;           // the file as the user named it
  std::filesystem::path path;  // absolute
  std::string vaultPath;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;    // permission bits, as found before the send
  std::int64_t mtimeNs = 0;  // modification time, as found before the send
  KROVVSUrl source;          // a file URL, or a large-file URL
  KROVVSUrl target;          // the new vault URL
  // After Run:
  bool stored = false;
  VvsStoredStream stream;
  std::string error;
  // Whether error holds only the words of a result code: the details are then in the
  // error log, if anywhere.
  bool errorIsCodeOnly = false;
};

class VvsUpload {
 public:
  // An item for the file, or false with the reason: its path holds a "\" (which the
  // vault's file functions take for "/"), its vault path a control character (it would
  // break the lines of the results), or (large) it lies outside the large-file working
  // root.
  static bool Prepare(const VvsPutFile& file, bool large, VvsUploadItem& item, std::string& error);

  // The pending rows of the items (VvsIndexPending), for the index before the send:
  // store and md5 not yet known.
  static std::vector<VvsIndexPending> PendingRows(const std::vector<VvsUploadItem>& items,
                                                  const std::string& owner,
                                                  std::int64_t startedAtNs);

  // Sends every item in one bulk send of the component's send factory — inside a
  // transaction begun through the component when inTransaction (the send is then
  // deferred and happens at the transaction's end) — with progress reported to
  // progress. Each item learns from the stores' receipts whether, where and how it
  // was stored. The receipts stay available in Receipts(). Returns the send's (or the
  // transaction end's) result; an item missing from every receipt is a failure even
  // when that result is a success.
  HRESULT Run(VvsHost& host, std::vector<VvsUploadItem>& items, bool inTransaction,
              VvsProgress& progress);
  const std::vector<std::pair<std::string, std::string>>& Receipts() const { return _receipts; }

 private:
  std::vector<std::pair<std::string, std::string>> _receipts;
};
