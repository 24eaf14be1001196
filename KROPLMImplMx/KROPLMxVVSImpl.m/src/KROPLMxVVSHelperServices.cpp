/*
 * Finds the large-file staging roots and derives the name of the folder an archive is unpacked
 * into. The roots are computed from the settings at most once per process and kept in static
 * members; both getters go through InitLFStagingDir before they copy a root out. GetLFStagingRoots
 * builds on the getters and also demands that both roots are existing folders. Exceptions are
 * turned into result codes, so callers need to check only the HRESULT.
 */
#include "KROPLMxVVSHelperServices.h"

#include <utility>

#include "KROExceptionResult.h"
#include "KROFile.h"
#include "KROOmxLog.h"
#include "KROPLMxTracing.h"
#include "KROPLMxVVSOutput.h"
#include "KROSettingRepository.h"
#include "LFRootDirWrapper.h"

KROUnicodeString KROPLMxVVSHelperServices::_LFClientRootStagingDir;
KROUnicodeString KROPLMxVVSHelperServices::_LFServerRootStagingDir;
std::once_flag KROPLMxVVSHelperServices::_LFStagingDirInitialised;

// ---------------------------------------------------------------------------------------
// Large-file staging roots

namespace {

// The outputs are assigned only after the settings were obtained, so a failure leaves them
// untouched. With a server type other than UnixServer both roots are the same Windows name; with
// UnixServer they are two names, one for each side.
HRESULT ComputeStagingRoots(KROUnicodeString& clientRoot, KROUnicodeString& serverRoot,
                            LFRootDirWrapper::KROServerType& serverType) {
  LFRootDirWrapper settings;
  const HRESULT hr = LFRootDirWrapper::GetInstanceWrapper(settings);
  if (FAILED(hr)) return hr;
  serverType = settings.getServerType();
  // The client always reaches the staging area through its Windows name.
  clientRoot = settings.getWindowsLFRootStagingDir();
  serverRoot = serverType == LFRootDirWrapper::UnixServer ? settings.getUnixLFRootStagingDir()
                                                          : settings.getWindowsLFRootStagingDir();
  return S_OK;
}

}  // namespace

HRESULT KROPLMxVVSHelperServices::InitLFStagingDir() {
  // Callers that find the attempt already made get S_OK, whatever it found.
  HRESULT result = S_OK;
  // The lambda lets no exception out: std::call_once would then leave the flag unset and the next
  // caller would run the attempt again. A caught exception or a failed result counts as the one
  // attempt, so changed settings are not picked up until the process restarts.
  std::call_once(_LFStagingDirInitialised, [&result] {
    try {
      KROUnicodeString clientRoot, serverRoot;
      LFRootDirWrapper::KROServerType serverType = LFRootDirWrapper::UnixServer;
      result = ComputeStagingRoots(clientRoot, serverRoot, serverType);
      if (FAILED(result)) return;
      // Built completely before they are stored: a failure leaves both roots empty.
      KROUnicodeString client = _LFClientRootStagingDir + clientRoot;
      KROUnicodeString server = _LFServerRootStagingDir + serverRoot;
      _LFClientRootStagingDir = std::move(client);
      _LFServerRootStagingDir = std::move(server);
      KROPLMxTracing::TraceOption.TraPrint(
          "KROPLMxVVSHelperServices::InitLFStagingDir.                             serverType:%d "
          "LFClientRootStagingDir:%s \n                             LFServerRootStagingDir:%s \n",
          static_cast<int>(serverType), _LFClientRootStagingDir.ConvertToChar(),
          _LFServerRootStagingDir.ConvertToChar());
    } catch (...) {
      result = KROResultFromCaughtException();
    }
  });
  return result;
}

// S_OK does not prove that a root was found: after a failed first attempt later callers get S_OK
// with an empty root. Callers that need a usable folder go through GetLFStagingRoots.
HRESULT KROPLMxVVSHelperServices::GetLFClientRootStagingDir(KROUnicodeString& root) {
  const HRESULT hr = InitLFStagingDir();
  if (FAILED(hr)) return hr;
  try {
    root = _LFClientRootStagingDir;
  } catch (...) {
    return KROResultFromCaughtException();
  }
  return hr;
}

HRESULT KROPLMxVVSHelperServices::GetLFServerRootStagingDir(KROUnicodeString& root) {
  const HRESULT hr = InitLFStagingDir();
  if (FAILED(hr)) return hr;
  try {
    root = _LFServerRootStagingDir;
  } catch (...) {
    return KROResultFromCaughtException();
  }
  return hr;
}

HRESULT KROPLMxVVSHelperServices::GetLFStagingRoots(KROUnicodeString& clientRoot,
                                                    KROUnicodeString& serverRoot) {
  try {
    // Both roots are collected in locals and moved out at the end, so the caller's strings change
    // only when both have passed the folder check.
    KROUnicodeString client, server;
    HRESULT hr = GetLFClientRootStagingDir(client);
    if (SUCCEEDED(hr)) hr = GetLFServerRootStagingDir(server);
    if (FAILED(hr)) return hr;
    for (const KROUnicodeString* root : {&client, &server}) {
      KROStat64 status;
      // A path that cannot be examined and a path that is not a folder are treated alike. The
      // client root is checked first, and the first bad root ends the loop, so one call reports
      // one root.
      if (SUCCEEDED(KROFileStat64(*root, status)) && status.isDirectory) continue;
      const std::string text =
          "the large-file staging root " + root->str() +
          " is not an existing folder; create it or correct UnixLFRootStagingDir, "
          "WindowsLFRootStagingDir or the keys \"UnixStagingDirectory \", "
          "\"WindowsStagingDirectory \" of " +
          KROSettingRepository::SettingsDirectory() + "/LargeFile.json";
      KROOmx::LogErrorUnlessRepeated(1, __FILE__, __LINE__, "SETTINGS", text.c_str());
      return STG_E_FILENOTFOUND;
    }
    clientRoot = std::move(client);
    serverRoot = std::move(server);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

// ---------------------------------------------------------------------------------------
// Temporary folders

namespace {

// Length of the extension that the folder name drops, point included (".zip").
constexpr int kExtensionLength = 4;

}  // namespace

// For "D:\in\pack.zip" the last backslash is at index 5, the file name is "pack.zip" with 8
// characters, and the first 8 - 4 = 4 of them give "pack". The extension itself is not compared:
// four characters are dropped whatever they are. On the E_FAIL paths name is left as it was.
HRESULT KROPLMxVVSHelperServices::GetTmpFolderName(KROUnicodeString& path, KROUnicodeString& name) {
  try {
    // Only the backslash counts as a separator, so a path written with forward slashes alone is
    // refused.
    const int separator = path.SearchLastSubString("\\");
    if (separator < 0) {
      KROPLMxVVSWriteLine("KROPLMxVVSHelperServices::GetTmpFolderName Invalid file path ");
      return E_FAIL;
    }
    const KROUnicodeString fileName = path.SubString(separator + 1, path.GetLengthInChar());
    if (fileName.IsEmpty()) {
      KROPLMxVVSWriteLine(
          (KROUnicodeString("KROPLMxVVSHelperServices::GetTmpFolderName Empty file name in path ") +
           path)
              .view());
      return E_FAIL;
    }
    // ".zip" has 4 characters and is refused; "a.zip" has 5 and yields "a".
    if (fileName.GetLengthInChar() <= kExtensionLength) {
      // Dropping the extension would leave no name: the archive would be unpacked into
      // its parent directory itself.
      KROPLMxVVSWriteLine(
          (KROUnicodeString(
               "KROPLMxVVSHelperServices::GetTmpFolderName File name too short in path ") +
           path)
              .view());
      return E_FAIL;
    }
    name = fileName.SubString(0, fileName.GetLengthInChar() - kExtensionLength);
    KROPLMxTracing::TraceOption.TraPrint(
        "KROPLMxVVSHelperServices::GetTmpFolderName Tmp folder name is %s \n",
        name.ConvertToChar());
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
