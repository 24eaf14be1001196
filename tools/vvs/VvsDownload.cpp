#include "VvsDownload.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <unordered_map>

#include "KROEnv.h"
#include "KROPLMxProviderConnection.h"
#include "KROPLMxStreamRecordService.h"
#include "KROPLMxVVSUtility.h"
#include "KROThreadError.h"
#include "KROVVSUrlLargeFile.h"
#include "KROZUBClientErrors.h"
#include "VvsFileAttributes.h"
#include "VvsFileDigest.h"
#include "VvsFinalName.h"
#include "VvsInstalledObserver.h"
#include "VvsLargeFileRoot.h"
#include "VvsOutput.h"
#include "VvsScratchFolder.h"
#include "VvsThreadedCheckout.h"
#include "VvsVaultNames.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsHint =
    "check the URL (as vvs put printed it) and the store settings (KRO_SETTINGS_DIR, "
    "KRO_DATA_DIR)";

// Creates the folder if needed, and leaves it there even when a later check fails.
bool CheckFolder(const VvsDownloadOptions& options, VvsProblems& problems) {
  const std::string subject = options.folder.string();
  std::error_code ec;
  fs::create_directories(options.folder, ec);
  if (ec || !fs::is_directory(options.folder)) {
    problems.emplace_back(subject, "cannot create the folder (" +
                                       (ec ? ec.message() : std::string("not a folder")) +
                                       "); choose another --to folder");
    return false;
  }
  // New entries in a folder need both write and search permission, hence the two flags.
  if (::access(options.folder.c_str(), W_OK | X_OK) != 0) {
    problems.emplace_back(subject, std::string("cannot write here (") + std::strerror(errno) +
                                       "); choose another --to folder or fix its permissions");
    return false;
  }
  if (options.large) {
    fs::path root;
    std::string error, relative;
    if (!VvsLargeFileRoot::Working(root, error)) {
      problems.emplace_back(subject, error);
      return false;
    }
    if (!VvsLargeFileRoot::Relative(root, options.folder, relative)) {
      problems.emplace_back(subject, "not under the large-file working root " + root.string() +
                                         "; large files are delivered there");
      return false;
    }
  }
  return true;
}

// Why a request failed, for the files it leaves out: the file-server client's last
// failure, else what the transfer reported, else the request's code.
std::string RequestFailure(HRESULT hr, const VvsProblems& errors) {
  KROUnicodeString connection, message;
  KROPLMxProviderConnection::_theStaticCxn.GetConnectionString1(connection);
  if (!connection.IsEmpty()) KROZUBClientErrors::getLastErrorMsg(connection, message);
  if (!message.IsEmpty()) return message.str();
  if (!errors.empty()) return errors.front().second;
  // A request can succeed and still leave a file incomplete. Its success code would be no reason
  // to show, so E_FAIL stands in for it.
  return VvsOutput::Result(FAILED(hr) ? hr : E_FAIL);
}

// Gives a staged document the mode and modification time it was put with, and makes the
// folders it goes into. False with the system's words.
bool Restore(const fs::path& staged, const VvsDownloadItem& item, std::string& error) {
  std::error_code ec;
  fs::create_directories(item.path.parent_path(), ec);
  if (ec) {
    error =
        "cannot make the folder " + item.path.parent_path().string() + " (" + ec.message() + ")";
    return false;
  }
  // Applied while the file is still staged, so it does not appear under its final name with the
  // wrong mode or time.
  return VvsFileAttributes::Set(staged, item.mode, item.mtimeNs, error);
}

}  // namespace

bool VvsDownload::Check(const std::vector<std::string>& urls, bool large,
                        std::vector<VvsDownloadItem>& items, VvsProblems& problems,
                        std::string& usage) {
  items.clear();
  items.reserve(urls.size());
  for (const std::string& text : urls) {
    VvsDownloadItem item;
    item.given = text;
    item.source = text;
    items.push_back(std::move(item));
  }
  return Check(items, large, problems, usage);
}

bool VvsDownload::Check(std::vector<VvsDownloadItem>& items, bool large, VvsProblems& problems,
                        std::string& usage) {
  // The caller's list may already hold problems, so success means that none were added, not that
  // the list is empty. With 2 on entry, a third one makes this fail.
  const std::size_t before = problems.size();
  for (VvsDownloadItem& item : items) {
    // All URLs are parsed before a store is asked, so the user sees every malformed one at once.
    if (FAILED(item.url.FromString(KROUnicodeString(item.source))) ||
        !VvsVaultNames::IsVaultUrl(item.url))
      problems.emplace_back(item.given, "not a vault URL (zub:, plmx: or largefile:)");
  }
  if (problems.size() != before) return false;

  KROListPtrKROVVSUrl list;
  // The list holds pointers into items, so the vector must not grow or shrink while the list is in
  // use.
  for (VvsDownloadItem& item : items) list.Append(&item.url);
  std::vector<KROPLMxStreamRecord> records;
  const HRESULT looked = KROPLMxStreamRecordService::GetStreamRecords(list, records);
  // A failure other than "some stream not found" says a store could not be asked: a
  // stream not found then may be in it, and the reason is the one to show.
  const std::string unasked = FAILED(looked) && looked != E_FAIL
                                  ? KROThreadError::TextFor(looked, {}).str()
                                  : std::string();
  std::set<std::string> names;
  for (std::size_t i = 0; i < items.size(); ++i) {
    VvsDownloadItem& item = items[i];
    // Records are matched to items by position. If the counts differ, no position can be relied on
    // and every item is reported as not found.
    if (records.size() != items.size() || !records[i].found) {
      problems.emplace_back(
          item.given, unasked.empty() ? std::string("no store holds this stream; ") + kSettingsHint
                                      : "not found in the stores that answered: " + unasked);
      continue;
    }
    const KROPLMxStreamRecord& record = records[i];
    item.store = record.place.str();
    // The kind of store has to match the option in both directions, and the message tells the user
    // which way to switch.
    if (record.largeFileStore != large) {
      problems.emplace_back(
          item.given, large
                          ? "held by the ordinary store " + item.store + "; get it without --large"
                          : "a large file, held by the large-file store " + item.store +
                                "; get it with --large into a folder under the "
                                "large-file working root");
      continue;
    }
    item.size = record.size;
    // A default MD5 is taken as no record. The empty recorded field then makes Run read the file
    // back even with checksum control.
    if (!(record.md5 == KROMD5::DEFAULT_KROMD5)) item.recorded = record.md5.ToHex();
    // A name the caller has already set is kept; it may contain folders.
    if (item.name.empty()) item.name = VvsVaultNames::LocalName(item.url);
    // Two URLs that both yield part.dat would overwrite each other in one folder. This ends the
    // check at once as a usage error instead of adding a problem for the item.
    if (!names.insert(item.name).second) {
      usage = "two streams would both be written to the file " + item.name +
              "; get them into different folders";
      return false;
    }
  }
  return problems.size() == before;
}

bool VvsDownload::Prepare(const std::vector<std::string>& urls, const VvsDownloadOptions& options,
                          std::vector<VvsDownloadItem>& items, VvsProblems& problems,
                          std::string& usage) {
  items.clear();
  for (const std::string& text : urls) {
    VvsDownloadItem item;
    item.given = text;
    item.source = text;
    items.push_back(std::move(item));
  }
  return Prepare(items, options, problems, usage);
}

bool VvsDownload::Prepare(std::vector<VvsDownloadItem>& items, const VvsDownloadOptions& options,
                          VvsProblems& problems, std::string& usage) {
  const std::size_t before = problems.size();
  // The order matters: with a bad URL the folder check is not reached, so no folder is created for
  // a request that cannot run.
  if (!Check(items, options.large, problems, usage) || !CheckFolder(options, problems))
    return false;
  for (VvsDownloadItem& item : items) item.path = options.folder / item.name;
  if (!options.force) {
    for (const VvsDownloadItem& item : items) {
      std::error_code ec;
      // symlink_status does not follow links, so a dangling link also counts as existing. This is
      // only an early answer; Place in Run decides again, because a file can appear in between.
      if (fs::exists(fs::symlink_status(item.path, ec)))
        problems.emplace_back(item.path.string(), "exists; use --force to replace it");
    }
  }
  return problems.size() == before;
}

HRESULT VvsDownload::Run(VvsHost& host, std::vector<VvsDownloadItem>& items,
                         const VvsDownloadOptions& options, VvsProgress& progress) {
  VvsScratchFolder privateFolder;
  // Being inside the target folder, the staged files are normally on the same file system as their
  // final names, and for large files they are under the working root that CheckFolder required.
  if (!privateFolder.Create(options.folder, ".vvs-get-")) {
    // Copied at once, since later calls may change errno.
    const std::string reason = std::strerror(errno);
    for (VvsDownloadItem& item : items) item.error = "no room to download into (" + reason + ")";
    return E_FAIL;
  }
  const fs::path& staging = privateFolder.Path();

  HRESULT hr = S_OK;
  KROOmxArray<KROVVSUrl> from, to;
  fs::path root;
  std::string rootError;
  if (options.large) VvsLargeFileRoot::Working(root, rootError);
  for (std::size_t k = 0; k < items.size(); ++k) {
    VvsDownloadItem& item = items[k];
    // A restored document's name may hold folders: staged under a name of its own (hidden,
    // which no name of a URL's stream is).
    item.staged = item.restore ? "." + std::to_string(k) : item.name;
    from.Append(item.url);
    const fs::path staged = staging / item.staged;
    KROVVSUrl target = KROVVSUrl::FromFilePath(KROUnicodeString(staged.string()));
    std::string relative;
    // A large file is addressed by its path relative to the working root instead of by a file URL.
    // If that URL cannot be made, hr keeps the failure and the transfer below is skipped.
    if (options.large && VvsLargeFileRoot::Relative(root, staged, relative)) {
      const HRESULT created = KROVVSUrlLargeFile::Create(KROUnicodeString(relative), target);
      if (FAILED(created)) hr = created;
    }
    to.Append(target);
  }

  std::uint64_t bytes = 0;
  for (const VvsDownloadItem& item : items) bytes += item.size;
  progress.Expect(bytes, static_cast<int>(items.size()));
  if (SUCCEEDED(hr)) {
    VvsInstalledObserver installed(progress);
    if (options.threads > 0) {
      const char* temporary = KROGetEnv("KROTemp");
      hr = VvsThreadedCheckout::Run(from, to, KROUnicodeString(temporary ? temporary : ""),
                                    options.compress, options.checksum, options.threads, progress);
    } else {
      // The copy takes compression from the network settings; the option wins for
      // this request only.
      const char* before = KROGetEnv("KRO_ZUB_COMPRESS_CHECKOUT");
      // Copied into a string because changing the variable may invalidate the pointer.
      const std::string previous = before ? before : "";
      if (options.compress) ::setenv("KRO_ZUB_COMPRESS_CHECKOUT", "true", 1);
      KROIVVSMassiveCopy* copy = nullptr;
      hr = host.Access().CreateCopy(copy);
      // Should no copy object come back despite a success code, nothing is transferred, and the
      // completeness check below reports the files as failed.
      if (SUCCEEDED(hr) && copy != nullptr) {
        hr = copy->Copy(from, to, nullptr, options.checksum ? 1 : 0);
        copy->Release();
      }
      // A variable that was set before, even to nothing, gets its old value back; one that was not
      // set is removed again.
      if (options.compress && before)
        ::setenv("KRO_ZUB_COMPRESS_CHECKOUT", previous.c_str(), 1);
      else if (options.compress)
        ::unsetenv("KRO_ZUB_COMPRESS_CHECKOUT");
    }
  }
  progress.Finish();

  // The request's result decides: after a failure (or a stream the transfer reported as
  // failed) no file of it is known to be complete and durable, whatever its size.
  const VvsProblems errors = progress.Errors();
  // Errors reported by the transfer count as a failed request even when its result code is a
  // success.
  const bool requestFailed = FAILED(hr) || !errors.empty();
  std::unordered_map<std::string, std::string> reported;  // by stream or file name; last wins
  for (const auto& [file, text] : errors) reported[file] = text;
  // Finds the error reported for one item, trying the marshalled stream name, then the local name,
  // then the staged name. Empty when none was reported.
  const auto ownError = [&reported](const VvsDownloadItem& item) {
    KROUnicodeString name;
    GetMarshalledZUBUrl(item.url, name);
    for (const std::string& key : {name.str(), item.name, item.staged}) {
      if (const auto found = reported.find(key); found != reported.end()) return found->second;
    }
    return std::string();
  };
  // With checksum control the client compared every byte with its store's record; the
  // file is read back only when nothing did, and only when it may be put in place.
  const auto verified = [&options](const VvsDownloadItem& item) {
    return options.checksum && !options.large && !item.recorded.empty();
  };
  std::vector<std::string> own(items.size());
  std::vector<fs::path> unverified;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!reported.empty()) own[i] = ownError(items[i]);
    // This condition must stay the same as the one in the loop below, which takes the digests in
    // this order. If items 0 and 2 are unverified and item 1 is verified, digests 0 and 1 belong
    // to items 0 and 2.
    if (!requestFailed && !verified(items[i])) unverified.push_back(staging / items[i].staged);
  }
  const std::vector<VvsFileDigest::Result> digests = VvsFileDigest::OfEach(unverified);
  std::size_t nextDigest = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    VvsDownloadItem& item = items[i];
    const fs::path staged = staging / item.staged;
    bool complete = false;  // the staged file is there with the size its store recorded
    if (!requestFailed && !verified(item)) {
      const VvsFileDigest::Result& digest = digests[nextDigest++];
      complete = digest.read && digest.size == item.size;
      if (complete) item.md5 = digest.md5;
    } else {
      // Here only the size is checked: either the client has already compared the bytes, or the
      // request failed and the file will not be placed anyway.
      std::error_code ec;
      const std::uintmax_t size = fs::file_size(staged, ec);
      complete = !ec && size == item.size;
      if (complete) item.md5 = item.recorded;
    }
    // An error reported for the item itself wins over the size check and over the general reason
    // of the request.
    if (!own[i].empty() || !complete) {
      item.error = own[i].empty() ? "download failed (" + RequestFailure(hr, errors) + ")"
                                  : "download failed: " + own[i];
      continue;
    }
    // The file has its full size, but its neighbours' failure keeps it out of the target folder,
    // so the message differs from that of a failed download.
    if (requestFailed) {
      item.error = "not put in place: the download failed (" + RequestFailure(hr, errors) + ")";
      continue;
    }
    std::string error;
    if (item.restore && !Restore(staged, item, error)) {
      item.error = "not put in place: " + error;
      continue;
    }
    // The force option goes along, so without it a file that appeared since Prepare is left alone
    // and reported.
    switch (VvsFinalName::Place(staged, item.path, options.force, error)) {
      case VvsFinalName::Outcome::kPlaced: item.arrived = true; break;
      case VvsFinalName::Outcome::kExists:
        item.error = item.path.string() + " appeared during the download and was left as it is";
        item.todo = "use --force to replace it";
        break;
      case VvsFinalName::Outcome::kFailed:
        item.error = "cannot be put in place as " + item.path.string() + " (" + error + ")";
        break;
    }
  }
  // The folders made for them are new names in their parents: those are synced too.
  std::set<fs::path> toSync;
  for (const VvsDownloadItem& item : items) {
    if (!item.arrived) continue;
    fs::path folder = options.folder;
    toSync.insert(folder);
    // For the name a/b/c.txt this adds the target folder, then a, then a/b. The set keeps each
    // folder once, however many files share it.
    for (const fs::path& part : fs::path(item.name).parent_path()) toSync.insert(folder /= part);
  }
  std::string unsynced;
  bool synced = true;
  // Sync stands left of the &&, so the remaining folders are still synced after one has failed.
  for (const fs::path& folder : toSync) synced = VvsFinalName::Sync(folder, unsynced) && synced;
  if (!synced) {
    for (VvsDownloadItem& item : items) {
      if (!item.arrived) continue;
      // The file stays where it is, but it is no longer reported as arrived, because its name
      // might not survive a crash. This applies to all placed items, since the failures are not
      // tracked per folder.
      item.arrived = false;
      item.error = "in place as " + item.path.string() + ", but the folder could not be synced (" +
                   unsynced + "), so the file may be lost in a crash";
      item.todo = "check the disk that holds the folder";
    }
  }
  if (FAILED(hr)) return hr;
  // The transfer may have succeeded while placing or syncing a file did not; the caller then gets
  // E_FAIL and finds the reason in the item.
  for (const VvsDownloadItem& item : items) {
    if (!item.arrived) return E_FAIL;
  }
  return hr;
}
