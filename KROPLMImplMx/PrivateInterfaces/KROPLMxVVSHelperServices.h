// KROPLMxVVSHelperServices: staging roots of large-file transfers, temporary folder
// names, and the audit and performance records of bulk transfers (static functions and
// process-wide data only).
#pragma once

#include <cstdint>
#include <mutex>

#include "KROPLMxVVSImpl_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROVVSURLInputStreamSource;

class KROPLMXVVSIMPL_EXPORT KROPLMxVVSHelperServices {
 public:
  KROPLMxVVSHelperServices() = delete;

  // --- Large-file staging roots ----------------------------------------------------
  // Works out both staging roots from the large-file settings (LFRootDirWrapper), once
  // per process: the client root is always the Windows staging root, the server root
  // the Unix one for a UnixServer and the Windows one otherwise. Thread-safe: concurrent
  // first calls wait until the one attempt is complete. The first call returns the
  // settings' code on failure, and the roots then stay empty; later calls return S_OK
  // without consulting the settings again, whatever the first found.
  static HRESULT InitLFStagingDir();
  // Assign the staging root as the client (server) sees it; on failure return the
  // initialisation's code with the output untouched. Thread-safe.
  static HRESULT GetLFClientRootStagingDir(KROUnicodeString& root);
  static HRESULT GetLFServerRootStagingDir(KROUnicodeString& root);
  // Both roots for a transfer that is about to use them: the two calls above, then a
  // check that each root is a folder that exists now (a root on a disk that is not
  // mounted would make every file of the transfer fail with less to say).
  // STG_E_FILENOTFOUND, with an error record naming the root and the settings that give
  // it, when one is missing; the settings' code when they cannot be read; outputs
  // untouched on failure. Thread-safe.
  static HRESULT GetLFStagingRoots(KROUnicodeString& clientRoot, KROUnicodeString& serverRoot);

  // --- Temporary folders -----------------------------------------------------------
  // The folder an archive is unpacked into: the file name after the last "\" without
  // its last four characters (its extension, as ".zip"); only "\" separates here. On
  // success assigns name. E_FAIL, name untouched, with one line on standard output:
  //   no "\" in the path      "KROPLMxVVSHelperServices::GetTmpFolderName Invalid file path "
  //   the path ends in "\"    "KROPLMxVVSHelperServices::GetTmpFolderName Empty file name in path
  //   <path>" the file name has four  "KROPLMxVVSHelperServices::GetTmpFolderName File name too
  //   short in path <path>" characters or fewer     (nothing would be left to name the folder)
  static HRESULT GetTmpFolderName(KROUnicodeString& path, KROUnicodeString& name);

  // --- Audit and performance records -----------------------------------------------
  // One record of category "Perfo" each, through the provider's main audit log
  // (KROPLMAuditLogMgt). The operation is "ZUBCheckout_" for a download (checkout
  // true) and "ZUBCheckin_" for an upload. All return S_OK whatever the audit log does
  // with the record. Thread-safe: the four sequence counters (request and store
  // events, each per kind) are process-wide and incremented atomically, so concurrent
  // requests never log the same number.
  //
  // "ZUBInfoBegin", operation = prefix + the request counter of the kind.
  static HRESULT HagForLogZUB(bool checkout);
  // "ZUBBegin", operation = prefix + store + "_" + the store counter of the kind.
  static HRESULT HagForLogZUBAudit(KROUnicodeString& store, bool checkout);
  // "ZUBInfoEnd", operation = prefix, "nbUploadedStreams" = count.
  static HRESULT HagForLogZUBCount(int count, bool checkout);
  // "ZUBEnd", operation "ZUBCheckout_" whatever the transfer, with the timer's "elaps"
  // and "cpu" milliseconds.
  static HRESULT HagForLogZUBCpu(unsigned int& timer);
  // "ZUBEnd", operation = prefix, "elaps", "cpu" and "WrittenBytes": the source's total
  // byte count, or empty when noBytes is set or the count fails.
  static HRESULT HagForLogZUBCpu(unsigned int& timer, KROVVSURLInputStreamSource& source,
                                 bool noBytes, bool checkout);
  // "ZUBInfoEnd", operation = prefix, "ReadBytes" = the full 64-bit byte count,
  // "nbDownloadedStreams" = count.
  static HRESULT HagForLogZUBSize(std::int64_t bytes, int count, bool checkout);
  // Five lines on the module's trace channel: the label and the timer's CPU and elapsed
  // time in seconds. Leaves the timer running.
  static void TraceTimer(unsigned int& timer, const char* label);
  // The lines of TraceTimer for given readings in milliseconds (each taken as unsigned).
  static void TraceTimes(const char* label, int cpuMs, int elapsedMs);

 private:
  static KROUnicodeString _LFClientRootStagingDir;
  static KROUnicodeString _LFServerRootStagingDir;
  static std::once_flag _LFStagingDirInitialised;
};
