#include "VvsUpload.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "KROPLMxVVSUtility.h"
#include "KROVVSUrlLargeFile.h"
#include "VvsInstalledObserver.h"
#include "VvsLargeFileRoot.h"
#include "VvsOutput.h"
#include "VvsVaultNames.h"

namespace fs = std::filesystem;

bool VvsUpload::Prepare(const std::string& file, bool large, VvsUploadItem& item,
                        std::string& error) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    error = errno == ENOENT ? "no such file" : std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "not a regular file";
    return false;
  }
  std::error_code ec;
  item.given = file;
  item.path = fs::absolute(file, ec).lexically_normal();
  // The vault's file functions read "\" as a folder separator, so such a path names
  // another file there; and a name that would come back as another one is not kept.
  if (item.path.string().find('\\') != std::string::npos) {
    error =
        "its path holds a backslash, which the vault's file layer reads as a folder "
        "separator; rename it";
    return false;
  }
  if (const std::string problem = VvsVaultNames::NameProblem(item.path.filename().string());
      !problem.empty()) {
    error = problem + " does not come back from the vault as it is; rename it";
    return false;
  }
  item.size = static_cast<std::uint64_t>(info.st_size);
  item.target = VvsVaultNames::NewUrl(item.path.filename().string());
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
  const HRESULT hr = KROVVSUrlLargeFile::Create(KROUnicodeString(relative), item.source);
  if (FAILED(hr)) {
    error = "no large-file URL can be made: " + VvsOutput::Result(hr);
    return false;
  }
  return true;
}

HRESULT VvsUpload::Run(VvsHost& host, std::vector<VvsUploadItem>& items, bool inTransaction,
                       VvsProgress& progress) {
  KROListPtrKROVVSUrl from, to;
  std::uint64_t bytes = 0;
  for (VvsUploadItem& item : items) {
    from.Append(&item.source);
    to.Append(&item.target);
    bytes += item.size;
  }
  progress.Expect(bytes, static_cast<int>(items.size()));

  KROVVSTransaction transaction(KROVVSTransaction::SAVE);
  HRESULT hr = S_OK;
  {
    VvsInstalledObserver installed(progress);
    if (inTransaction) hr = host.Transactions().BeginTransaction(&transaction);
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
      if (SUCCEEDED(hr)) hr = ended;
    }
  }
  progress.Finish();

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
    item.error = "not stored: " + VvsOutput::Result(FAILED(hr) ? hr : E_FAIL);
    item.errorIsCodeOnly = true;
    for (const auto& [file, text] : errors) {
      if (file != name.str() && file != item.path.string()) continue;
      item.error = "not stored: " + text;
      item.errorIsCodeOnly = false;
    }
  }
  return hr;
}
