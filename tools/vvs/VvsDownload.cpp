#include "VvsDownload.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "KROEnv.h"
#include "KROPLMxProviderConnection.h"
#include "KROPLMxStoreCatalog.h"
#include "KROPLMxVVSUtility.h"
#include "KROThreadError.h"
#include "KROVVSUrlLargeFile.h"
#include "KROZUBClientErrors.h"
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
  return VvsOutput::Result(FAILED(hr) ? hr : E_FAIL);
}

}  // namespace

bool VvsDownload::Check(VvsHost& host, const std::vector<std::string>& urls, bool large,
                        std::vector<VvsDownloadItem>& items, VvsProblems& problems,
                        std::string& usage) {
  const std::size_t before = problems.size();
  items.clear();
  items.reserve(urls.size());
  for (const std::string& text : urls) {
    VvsDownloadItem item;
    item.given = text;
    if (FAILED(item.url.FromString(KROUnicodeString(text))) ||
        !VvsVaultNames::IsVaultUrl(item.url)) {
      problems.emplace_back(text, "not a vault URL (zub:, plmx: or largefile:)");
      continue;
    }
    items.push_back(std::move(item));
  }
  if (problems.size() != before) return false;

  KROListPtrKROVVSUrl list;
  for (VvsDownloadItem& item : items) list.Append(&item.url);
  KROListValKROVVSReport reports(list.Size());
  for (int i = 1; i <= list.Size(); ++i) reports.Append(KROVVSReport());
  KROListValInt64 sizes;
  const HRESULT sized = host.Access().GetSizeOfStreams(list, &sizes);
  // A failure other than "some size unknown" says a store could not be asked: a stream
  // not found then may be in it, and the reason is the one to show.
  const std::string unasked =
      FAILED(sized) && sized != E_FAIL ? KROThreadError::TextFor(sized, {}).str() : std::string();
  // Which store holds each stream is asked only when some stream was found at all: asking
  // stores that did not answer a moment ago would only wait for their timeouts again.
  bool anyFound = false;
  for (int i = 1; i <= sizes.Size(); ++i) anyFound |= sizes[i] >= 0;
  const HRESULT checked = anyFound ? host.Check().CheckURLs(list, reports) : E_FAIL;
  std::vector<KROPLMxStore> stores;
  KROUnicodeString catalogError;
  KROPLMxStoreCatalog::Load(stores, catalogError);
  const auto isLargeFileStore = [&stores](const std::string& name) {
    for (const KROPLMxStore& store : stores) {
      if (store.name.str() == name) return store.largeFile;
    }
    return false;
  };
  std::set<std::string> names;
  for (int i = 1; i <= list.Size(); ++i) {
    VvsDownloadItem& item = items[static_cast<std::size_t>(i - 1)];
    const bool stored = SUCCEEDED(checked) && reports.Size() == list.Size() &&
                        reports[i].flag != 0 && sizes.Size() == list.Size() && sizes[i] >= 0;
    if (!stored) {
      problems.emplace_back(
          item.given, unasked.empty() ? std::string("no store holds this stream; ") + kSettingsHint
                                      : "not found in the stores that answered: " + unasked);
      continue;
    }
    item.store = reports[i].text1.str();
    if (isLargeFileStore(item.store) != large) {
      problems.emplace_back(
          item.given, large
                          ? "held by the ordinary store " + item.store + "; get it without --large"
                          : "a large file, held by the large-file store " + item.store +
                                "; get it with --large into a folder under the "
                                "large-file working root");
      continue;
    }
    item.size = static_cast<std::uint64_t>(sizes[i]);
    item.name = VvsVaultNames::LocalName(item.url);
    if (!names.insert(item.name).second) {
      usage = "two URLs would both be written to the file " + item.name +
              "; get them into different folders";
      return false;
    }
  }
  return problems.size() == before;
}

bool VvsDownload::Prepare(VvsHost& host, const std::vector<std::string>& urls,
                          const VvsDownloadOptions& options, std::vector<VvsDownloadItem>& items,
                          VvsProblems& problems, std::string& usage) {
  const std::size_t before = problems.size();
  if (!Check(host, urls, options.large, items, problems, usage) || !CheckFolder(options, problems))
    return false;
  for (VvsDownloadItem& item : items) item.path = options.folder / item.name;
  if (!options.force) {
    for (const VvsDownloadItem& item : items) {
      std::error_code ec;
      if (fs::exists(fs::symlink_status(item.path, ec)))
        problems.emplace_back(item.path.string(), "exists; use --force to replace it");
    }
  }
  return problems.size() == before;
}

HRESULT VvsDownload::Run(VvsHost& host, std::vector<VvsDownloadItem>& items,
                         const VvsDownloadOptions& options, VvsProgress& progress) {
  VvsScratchFolder privateFolder;
  if (!privateFolder.Create(options.folder, ".vvs-get-")) {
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
  for (VvsDownloadItem& item : items) {
    from.Append(item.url);
    const fs::path staged = staging / item.name;
    KROVVSUrl target = KROVVSUrl::FromFilePath(KROUnicodeString(staged.string()));
    std::string relative;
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
      const std::string previous = before ? before : "";
      if (options.compress) ::setenv("KRO_ZUB_COMPRESS_CHECKOUT", "true", 1);
      KROIVVSMassiveCopy* copy = nullptr;
      hr = host.Access().CreateCopy(copy);
      if (SUCCEEDED(hr) && copy != nullptr) {
        hr = copy->Copy(from, to, nullptr, options.checksum ? 1 : 0);
        copy->Release();
      }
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
  const bool requestFailed = FAILED(hr) || !errors.empty();
  bool placed = false;
  for (VvsDownloadItem& item : items) {
    const fs::path staged = staging / item.name;
    std::uint64_t size = 0;
    std::string error;
    KROUnicodeString name;
    GetMarshalledZUBUrl(item.url, name);
    std::string own;  // what the transfer reported for this stream
    for (const auto& [file, text] : errors) {
      if (file == name.str() || file == item.path.filename().string()) own = text;
    }
    if (!own.empty() || !VvsFileDigest::Of(staged, size, item.md5, error) || size != item.size) {
      item.error = own.empty() ? "download failed (" + RequestFailure(hr, errors) + ")"
                               : "download failed: " + own;
      continue;
    }
    if (requestFailed) {
      item.error = "not put in place: the download failed (" + RequestFailure(hr, errors) + ")";
      continue;
    }
    switch (VvsFinalName::Place(staged, item.path, options.force, error)) {
      case VvsFinalName::Outcome::kPlaced:
        item.arrived = true;
        placed = true;
        break;
      case VvsFinalName::Outcome::kExists:
        item.error = item.path.string() + " appeared during the download and was left as it is";
        item.todo = "use --force to replace it";
        break;
      case VvsFinalName::Outcome::kFailed:
        item.error = "cannot be put in place as " + item.path.string() + " (" + error + ")";
        break;
    }
  }
  std::string unsynced;
  if (placed && !VvsFinalName::Sync(options.folder, unsynced)) {
    for (VvsDownloadItem& item : items) {
      if (!item.arrived) continue;
      item.arrived = false;
      item.error = "in place as " + item.path.string() + ", but the folder could not be synced (" +
                   unsynced + "), so the file may be lost in a crash";
      item.todo = "check the disk that holds the folder";
    }
  }
  if (FAILED(hr)) return hr;
  for (const VvsDownloadItem& item : items) {
    if (!item.arrived) return E_FAIL;
  }
  return hr;
}
