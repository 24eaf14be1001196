// KROZUBClientLargeFile::CheckoutLargeFile: the boundary of the library, where no
// exception passes.
#include <cstring>

#include "KROExceptionResult.h"
#include "KROZUBClientErrors.h"
#include "KROZUBClientLargeFile.h"
#include "KROZUBLargeFileCheckoutSession.h"

// Accepts the call only with the known marker, then runs one session over the listed files. The
// parameters with commented-out names are ignored, so output and tempFolder come back as they were
// passed in.
HRESULT KROZUBClientLargeFile::CheckoutLargeFile(
    const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
    const KROUnicodeString& connection1, KROHashDico& /*options*/,
    const KROUnicodeString& targetDirectory, const KROListPtrKROZUBLFFileInfo& files,
    const KROZUBLFStagingInfo& staging, const KROUnicodeString& /*connection2*/, const char* marker,
    unsigned char& /*flag*/, KROUnicodeString& /*output*/, KROUnicodeString& /*tempFolder*/,
    int /*handler*/, KROOutputStreamSource* /*sink*/, KROIZUBClientMonitor* monitor) {
  // The refusal comes before any session exists, so nothing has been staged by then. It can stand
  // outside the try block because recording the text is noexcept.
  if (marker == nullptr || std::strcmp(marker, KRO_ZUB_LF_MARKER) != 0) {
    KROZUBClientErrors::setLastErrorMsgQuietly(connection1,
                                               "large-file checkout refused: unknown marker");
    return E_INVALIDARG;
  }
  try {
    KROZUBLargeFileCheckoutSession session(KROZUBStoreAccess{actionURL, ticket, {}}, connection1,
                                           targetDirectory, staging, marker, monitor);
    return session.Run(files);
  } catch (...) {
    const HRESULT hr = KROResultFromCaughtException();
    // Memory exhaustion gets its own text; other exceptions share one, and the code returned tells
    // them apart where it can.
    KROZUBClientErrors::setLastErrorMsgQuietly(
        connection1, hr == E_OUTOFMEMORY ? "large-file checkout ran out of memory"
                                         : "large-file checkout failed unexpectedly");
    return hr;
  }
}
