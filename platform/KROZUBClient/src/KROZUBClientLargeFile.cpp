/*
 * Checks the marker of a large-file check-in, then runs it as one session and turns exceptions
 * into a code and a text. The marker constant defined here is also the one the large-file checkout
 * compares against.
 */
#include "KROZUBClientLargeFile.h"

#include <cstring>

#include "KROExceptionResult.h"
#include "KROZUBClientErrors.h"
#include "KROZUBLargeFileCheckinSession.h"

// "Large-file staging": the name of the folder under each staging root that holds the
// request folders of both large-file calls.
const char* const KRO_ZUB_LF_MARKER = "lfst";

HRESULT KROZUBClientLargeFile::CheckinLargeFile(
    const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
    const KROUnicodeString& connection1, KROHashDico& /*options*/,
    const KROUnicodeString& targetDirectory, const KROListPtrKROZUBLFFileInfo& files,
    const KROZUBLFStagingInfo& staging, const KROUnicodeString& /*connection2*/, const char* marker,
    unsigned char& /*flag*/, KROUnicodeString& receipt) {
  // Null is tested first because strcmp may not be given it. The contents are compared, not the
  // pointers, so a caller may pass its own copy of the text.
  if (marker == nullptr || std::strcmp(marker, KRO_ZUB_LF_MARKER) != 0) {
    KROZUBClientErrors::setLastErrorMsgQuietly(connection1,
                                               "large-file check-in refused: unknown marker");
    return E_INVALIDARG;
  }
  try {
    KROZUBLargeFileCheckinSession session(KROZUBStoreAccess{actionURL, ticket, {}}, connection1,
                                          targetDirectory, staging, marker);
    // The session's result goes back unchanged; only an exception leads to the texts below.
    return session.Run(files, receipt);
  } catch (...) {
    const HRESULT hr = KROResultFromCaughtException();
    KROZUBClientErrors::setLastErrorMsgQuietly(
        connection1, hr == E_OUTOFMEMORY ? "large-file check-in ran out of memory"
                                         : "large-file check-in failed unexpectedly");
    return hr;
  }
}
