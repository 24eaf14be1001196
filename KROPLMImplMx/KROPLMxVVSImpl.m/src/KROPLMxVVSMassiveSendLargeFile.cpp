// The check-in of one large-file store: the files already lie in the large-file area,
// so the client is only told where (relative to the area's root), in which format and
// under which name, and moves them itself through the staging roots.
#include <memory>
#include <vector>

#include "InfoMessage.h"
#include "KROHashDico.h"
#include "KROOmsXmlTraces.h"
#include "KROPLMxTracing.h"
#include "KROPLMxVVSHelperServices.h"
#include "KROPLMxVVSMassiveSend.h"
#include "KROPLMxVVSUtility.h"
#include "KROVVSUrlLargeFile.h"
#include "KROZUBClientLargeFile.h"
#include "KROZUBLFFileInfo.h"

namespace {

const KROTrace& Channel() { return KROPLMxTracing::TraceOption; }

// One XML trace record, when the XML traces are active.
void WriteXml(const char* severity, const KROUnicodeString& text) {
  if (!KROOmsXmlTraces::IsActive()) return;
  KROOmsXmlRecord record =
      KROOmsXmlTraces::GetOmsXmlTracer("VVS", severity, InfoMessage(), 0, "ImplMx");
  record << text;
  record.EndXmlPerfoMessage();
}

}  // namespace

HRESULT KROPLMxVVSMassiveSend::HandleLargeFileTransfer(KROOmxArray<KROVVSUrl>& iToUrls,
                                                       KROOmxArray<KROVVSUrl>& iFromUrls,
                                                       KROUnicodeString& iActionURL,
                                                       KROUnicodeString& iTicket,
                                                       KROUnicodeString& oReceipt) {
  // Without both staging roots the client could only be given wrong places: the store
  // fails with the settings' code and the client is not called.
  HRESULT result =
      KROPLMxVVSHelperServices::GetLFStagingRoots(_LFClientRootStagingDir, _LFServerRootStagingDir);
  if (FAILED(result)) {
    Channel().TraPrint(
        "KROPLMxVVSMassiveSend::HandleLargeFileTransfer no large-file staging root\n");
    return result;
  }
  const KROZUBLFStagingInfo staging(_LFClientRootStagingDir, _LFServerRootStagingDir);
  KROUnicodeString targetDirectory;
  // The list does not own its entries; the vector does, so every exit frees them.
  std::vector<std::unique_ptr<KROZUBLFFileInfo>> owned;
  KROListPtrKROZUBLFFileInfo files;

  const int n = iFromUrls.Size();
  bool firstResolved = false;
  for (int k = 1; k <= n; ++k) {
    Channel().TraPrint("KROPLMxVVSMassiveSend::Send Loop Largefile num:%d on %d \n", k, n);
    KROUnicodeString fullPath;
    KROUnicodeString rootDirectory;
    KROUnicodeString relativePath;
    const bool resolved = SUCCEEDED(
        KROVVSUrlLargeFile::GetFullPath(iFromUrls[k], fullPath, rootDirectory, relativePath));
    if (!resolved) {
      WriteXml("Error", "KROPLMxVVSMassiveSend::Send LargeFile GetFullPath failed for Target URL=" +
                            iFromUrls[k].ToUnicodeString());
    }
    if (k == 1) {
      targetDirectory = rootDirectory;
      firstResolved = resolved;
    } else if (firstResolved && resolved && rootDirectory.Compare(targetDirectory) != 2) {
      // All files travel relative to one directory: a file under another root would be
      // looked up, and a namesake taken, under the first one. The store is refused.
      // (Unresolved files are already reported and make the check-in fail anyway.)
      const KROUnicodeString text =
          "KROPLMxVVSMassiveCopy::Send Target directory not equal. Return" + targetDirectory +
          " Expected:" + rootDirectory;
      WriteXml("Info", text);
      Channel().TraPrint("%s\n", text.ConvertToChar());
      return E_INVALIDARG;
    }

    KROUnicodeString format;
    if (FAILED(KROPLMxVVSUtility::GetFormatInfoFromVVSURL(iToUrls[k], format))) {
      format.Clear();
      WriteXml(
          "Error",
          "KROPLMxVVSMassiveSend::Send LargeFile GetFormatInfoFromVVSURL failed for Source URL=" +
              iToUrls[k].ToUnicodeString());
    }
    KROUnicodeString logicalName;
    GetMarshalledZUBUrl(iToUrls[k], logicalName);

    owned.push_back(std::make_unique<KROZUBLFFileInfo>(relativePath, format, logicalName));
    files.Append(owned.back().get());
    Channel().TraPrint(
        "KROPLMxVVSMassiveSend::Send Calling CheckintLargeFile1.                          "
        "TargetFileName:%s\n TargetFileFormat:%s\n LogicalFileNameHT:%s\n",
        relativePath.ConvertToChar(), format.ConvertToChar(), logicalName.ConvertToChar());
  }

  // The ticket authorises the check-in to whoever holds it: it is not written out.
  Channel().TraPrint(
      "KROPLMxVVSMassiveSend::Send Calling CheckintLargeFile2.                         "
      "ticket:%s\n curActionURL:%s\n TargetDirectory:%s \n",
      iTicket.IsEmpty() ? "" : "(withheld)", iActionURL.ConvertToChar(),
      targetDirectory.ConvertToChar());

  KROHashDico options(10);
  unsigned char flag = 1;
  result = KROZUBClientLargeFile::CheckinLargeFile(
      iTicket, iActionURL, _ConnectionString1, options, targetDirectory, files, staging,
      _ConnectionString2, KRO_ZUB_LF_MARKER, flag, oReceipt);
  files.RemoveAll();
  return result;
}
