/*
 * Sends local files to the vault in one bulk send and finds out for each whether it was stored.
 * Prepare turns a file into an item with a source URL and a fresh target URL, PendingRows makes
 * index rows of the items, and Run does the send. As the target URL is fixed before the send, the
 * rows can be noted first and matched to the streams later. Success is judged item by item from
 * the receipts, not from the send's overall result.
 */
#include "VvsUpload.h"

#include "KROPLMxVVSUtility.h"
#include "KROVVSUrlLargeFile.h"
#include "VvsInstalledObserver.h"
#include "VvsLargeFileRoot.h"
#include "VvsOutput.h"
#include "VvsVaultNames.h"

namespace fs = std::filesystem;

bool VvsUpload::Prepare(const VvsPutFile& file, bool large, VvsUploadItem& item,
                        std::string& error) {
  std::error_code ec;
  item.given = file.given;
  // An empty source means that the name as given is also the file to read.
  item.path = fs::absolute(file.source.empty() ? file.given : file.source, ec).lexically_normal();
  // The vault's file functions read "\" as a folder separator, so such a path names
  // another file there.
  if (item.path.string().find('\\') != std::string::npos) {
    error =
        "its path holds a backslash, which the vault's file layer reads as a folder "
        "separator; rename it";
    return false;
  }
  item.vaultPath = file.vaultPath;
  item.size = file.size;
  item.mode = file.mode;
  item.mtimeNs = file.mtimeNs;
  // The URL's name is for people and for a get by URL; the index keeps the bytes of the
  // vault path, which a get by vault path restores. A control character would not
  // survive the URL's own quoting, so it becomes "_" there.
  std::string urlName = item.path.filename().string();
  for (char& c : urlName) {
    // The cast matters: where char is signed, the bytes of a non-ASCII UTF-8 name are negative and
    // would all pass as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  }
  item.target = VvsVaultNames::NewUrl(urlName);
  if (!large) {
    item.source = KROVVSUrl::FromFilePath(KROUnicodeString(item.path.string()));
    return true;
  }
  fs::path root;
  if (!VvsLargeFileRoot::Working(root, error)) return false;
  std::string relative;
  if (!VvsLargeFileRoot::Relative(root, item.path, relative)) {
    error = "not under the large-file working root " + root.string();
    return false;
  }
  // A large-file URL is made from the path relative to the working root, which is why a file
  // outside that root was refused above.
  const HRESULT hr = KROVVSUrlLargeFile::Create(KROUnicodeString(relative), item.source);
  if (FAILED(hr)) {
    error = "no large-file URL can be made: " + VvsOutput::Result(hr);
    return false;
  }
  return true;
}

std::vector<VvsIndexPending> VvsUpload::PendingRows(const std::vector<VvsUploadItem>& items,
                                                    const std::string& owner,
                                                    std::int64_t startedAtNs) {
  std::vector<VvsIndexPending> rows;
  rows.reserve(items.size());
  for (const VvsUploadItem& item : items)
    rows.push_back({item.target.ToUnicodeString().str(), item.vaultPath, "", item.size, "",
                    item.mode, item.mtimeNs, startedAtNs, owner});
  return rows;
}

HRESULT VvsUpload::Run(VvsHost& host, std::vector<VvsUploadItem>& items, bool inTransaction,
                       VvsProgress& progress) {
  KROListPtrKROVVSUrl from, to;
  std::uint64_t bytes = 0;
  for (VvsUploadItem& item : items) {
    // The lists hold pointers into items, so the vector must not grow or shrink until the send and
    // the transaction are over. Both are filled in the same order, pairing each source with its
    // target.
    from.Append(&item.source);
    to.Append(&item.target);
    bytes += item.size;
  }
  progress.Expect(bytes, static_cast<int>(items.size()));

  // This object is used even when inTransaction is false: the send is created with it, and the
  // receipts are read from it afterwards.
  KROVVSTransaction transaction(KROVVSTransaction::SAVE);
  HRESULT hr = S_OK;
  {
    // Lives only in this block, so the observer is gone before progress.Finish is called.
    VvsInstalledObserver installed(progress);
    if (inTransaction) hr = host.Transactions().BeginTransaction(&transaction);
    // Kept apart from hr, which the send overwrites: a transaction is ended only if it was begun,
    // even when the send fails.
    const bool begun = inTransaction && SUCCEEDED(hr);
    KROIVVSMassiveSend* send = nullptr;
    if (SUCCEEDED(hr)) hr = host.SendFactory().CreateSend(send, &transaction);
    if (SUCCEEDED(hr) && send != nullptr) {
      hr = send->Send(from, to, nullptr, KROIVVSMassiveSend::ContinueOnError);
      send->Release();
    }
    if (begun) {
      // Ended whatever the send answered, so the transaction's record does not linger.
      const HRESULT ended = host.Transactions().EndTransaction(&transaction);
      // An earlier failure of the send is kept; the end's result counts only after a successful
      // send.
      if (SUCCEEDED(hr)) hr = ended;
    }
  }
  progress.Finish();

  // Read after the transaction's end, because a deferred send happens only then.
  const VvsReceipts receipts(transaction);
  _receipts = receipts.Receipts();
  const auto errors = progress.Errors();
  for (VvsUploadItem& item : items) {
    KROUnicodeString name;
    GetMarshalledZUBUrl(item.target, name);
    if (const VvsStoredStream* stream = receipts.Find(name.str())) {
      item.stored = true;
      item.stream = *stream;
      continue;
    }
    // An item without a receipt has failed even if hr is a success, so E_FAIL stands in to keep
    // the message from reporting a success code.
    item.error = "not stored: " + VvsOutput::Result(FAILED(hr) ? hr : E_FAIL);
    item.errorIsCodeOnly = true;
    for (const auto& [file, text] : errors) {
      // An error may be filed under the stream's name or under the local path. The loop runs on
      // after a match, so the last matching text is the one kept.
      if (file != name.str() && file != item.path.string()) continue;
      item.error = "not stored: " + text;
      item.errorIsCodeOnly = false;
    }
  }
  return hr;
}
