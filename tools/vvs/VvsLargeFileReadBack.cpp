/*
 * Checks large files by downloading each into a scratch folder and comparing its MD5 with the
 * index's. Failures that concern the root or the scratch folder are written to every item and end
 * the run; later ones stay with their item, and the loop goes on.
 */
#include "VvsLargeFileReadBack.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "VvsDownload.h"
#include "VvsLargeFileRoot.h"
#include "VvsProgress.h"
#include "VvsScratchFolder.h"

namespace fs = std::filesystem;

namespace {

void FailAll(std::vector<VvsReadBackItem>& items, const std::string& why) {
  // tried and ok keep their false, which marks the items as not attempted.
  for (VvsReadBackItem& item : items) item.why = why;
}

}  // namespace

void VvsLargeFileReadBack::Run(VvsHost& host, std::vector<VvsReadBackItem>& items) {
  if (items.empty()) return;
  fs::path root;
  std::string error;
  if (!VvsLargeFileRoot::Working(root, error)) return FailAll(items, "not read back: " + error);
  VvsScratchFolder scratch;
  if (!scratch.Create(root, ".vvs-verify-")) {
    return FailAll(items, "not read back: no room under the large-file working root " +
                              root.string() + " (" + std::strerror(errno) + ")");
  }
  VvsDownloadOptions options;
  options.folder = scratch.Path();
  options.large = true;
  for (VvsReadBackItem& item : items) {
    std::vector<VvsDownloadItem> download(1);
    download[0].given = item.path;
    download[0].source = item.url;
    // One fixed name serves every item, because each file is removed before the next is fetched.
    download[0].name = "file";
    VvsProblems problems;
    std::string usage;
    if (!VvsDownload::Prepare(download, options, problems, usage)) {
      // A usage text wins over the first listed problem; the fixed text makes sure why is not
      // empty.
      item.why = !usage.empty()     ? usage
                 : problems.empty() ? "cannot be read back"
                                    : problems[0].second;
      continue;
    }
    VvsProgress silent("verify", false);
    item.tried = true;
    const HRESULT hr = VvsDownload::Run(host, download, options, silent);
    std::error_code ec;
    // Removed before the result is looked at, so a failed delivery leaves no copy either; ec keeps
    // a missing file from throwing.
    fs::remove(download[0].path, ec);
    if (FAILED(hr) || !download[0].arrived) {
      item.why = download[0].error.empty() ? "did not come back" : download[0].error;
    } else if (download[0].md5 != item.md5) {
      item.why = "came back with MD5 " + download[0].md5 + ", the index holds " + item.md5;
    } else {
      item.ok = true;
    }
  }
}
