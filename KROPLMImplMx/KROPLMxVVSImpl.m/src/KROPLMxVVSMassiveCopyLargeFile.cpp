// The checkout of one large-file store: the store puts each file on the shared staging
// root and the client moves it to the target directory under its relative path.
#include <memory>
#include <vector>

#include "KROFile.h"
#include "KROHashDico.h"
#include "KROPLMxTracing.h"
#include "KROPLMxVVSHelperServices.h"
#include "KROPLMxVVSMassiveCopy.h"
#include "KROPLMxVVSOutput.h"
#include "KROPLMxVVSUtility.h"
#include "KROVVSUrlLargeFile.h"
#include "KROZUBClientLargeFile.h"
#include "KROZUBLFFileInfo.h"

HRESULT KROPLMxVVSMassiveCopy::HandleLargeFileTransfer(
    const KROOmxArray<KROVVSUrl>& iFromUrls, const KROOmxArray<KROVVSUrl>& iToUrls,
    KROUnicodeString& iActionURL, KROUnicodeString& iTicket, KROUnicodeString& iConnectionString1,
    KROUnicodeString& iConnectionString2, KROUnicodeString& iTempFolder, int& iStreamHandler,
    KROUnicodeString& oOutput, KROIZUBClientMonitor* iMonitor) {
  // Without both staging roots the files have no way to the client: the store fails
  // with the settings' code and the client is not called.
  HRESULT result =
      KROPLMxVVSHelperServices::GetLFStagingRoots(_LFClientRootStagingDir, _LFServerRootStagingDir);
  if (FAILED(result)) {
    KROPLMxVVSWriteLine(
        "KROPLMxVVSMassiveCopy::HandleLargeFileTransfer No large-file staging root");
    return result;
  }
  const KROZUBLFStagingInfo staging(_LFClientRootStagingDir, _LFServerRootStagingDir);

  KROUnicodeString targetDirectory;
  // The list does not own its entries; the vector does, so every exit frees them.
  std::vector<std::unique_ptr<KROZUBLFFileInfo>> owned;
  KROListPtrKROZUBLFFileInfo files;

  // The first pair left out: its file does not arrive, so the store cannot succeed.
  HRESULT leftOut = S_OK;
  const int n = iToUrls.Size();
  for (int i = 1; i <= n; ++i) {
    KROVVSUrl target = iToUrls[i];
    KROUnicodeString fullPath;
    KROUnicodeString rootDirectory;
    KROUnicodeString relativePath;
    const HRESULT resolved =
        KROVVSUrlLargeFile::GetFullPath(target, fullPath, rootDirectory, relativePath);
    if (FAILED(resolved)) {
      if (SUCCEEDED(leftOut)) leftOut = resolved;
      continue;
    }
    if (i == 1) {
      targetDirectory.Append(rootDirectory);
      KROFileInfo info;
      if (SUCCEEDED(KROGetFileInfo(targetDirectory, info)) && info.exists && !info.isDirectory)
        return -1;
    } else if (targetDirectory.Compare(rootDirectory) != 2) {
      // Every file travels relative to one directory: a file under another root would
      // land under the first one's, beside or over a namesake. The store is refused.
      KROPLMxVVSWriteLine(("KROPLMxVVSMassiveCopy::Copy Target directory not equal. Return" +
                           targetDirectory + " Expected:" + rootDirectory)
                              .str());
      return E_INVALIDARG;
    }

    KROVVSUrl source = iFromUrls[i];
    KROUnicodeString format;
    const HRESULT formatted = KROPLMxVVSUtility::GetFormatInfoFromVVSURL(source, format);
    if (FAILED(formatted)) {
      if (SUCCEEDED(leftOut)) leftOut = formatted;
      continue;
    }
    KROUnicodeString logicalName;
    GetMarshalledZUBUrl(source, logicalName);

    owned.push_back(std::make_unique<KROZUBLFFileInfo>(relativePath, format, logicalName));
    files.Append(owned.back().get());
    KROPLMxTracing::TraceOption.TraPrint(
        "KROPLMxVVSMassiveCopy::Copy Calling CheckoutLargeFile. TargetFileName:%s "
        "TargetFileFormat:%s LogicalFileNameHT:%s\n",
        relativePath.ConvertToChar(), format.ConvertToChar(), logicalName.ConvertToChar());
  }

  KROHashDico options(10);
  unsigned char flag = 1;
  result = KROZUBClientLargeFile::CheckoutLargeFile(
      iTicket, iActionURL, iConnectionString1, options, targetDirectory, files, staging,
      iConnectionString2, KRO_ZUB_LF_MARKER, flag, oOutput, iTempFolder, iStreamHandler, nullptr,
      iMonitor);
  if (FAILED(result))
    KROPLMxVVSWriteLine("KROPLMxVVSMassiveCopy::HandleLargeFileTransfer Checkout failed");
  files.RemoveAll();
  return SUCCEEDED(result) && FAILED(leftOut) ? leftOut : result;
}
