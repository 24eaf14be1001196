// KROZUBClientLargeFile::CheckoutLargeFile: the boundary of the library, where no
// exception passes.
#include <cstring>
#include <new>

#include "KROZUBClientErrors.h"
#include "KROZUBClientLargeFile.h"
#include "KROZUBLargeFileCheckoutSession.h"

namespace {

void RecordQuietly(const KROUnicodeString& connection, const char* text) {
  try {
    KROZUBClientErrors::setLastErrorMsg(connection, text);
  } catch (...) {
    // Out of memory even for the message: the result code still tells the failure.
  }
}

}  // namespace

HRESULT KROZUBClientLargeFile::CheckoutLargeFile(
    const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
    const KROUnicodeString& connection1, KROHashDico& /*options*/,
    const KROUnicodeString& targetDirectory, const KROListPtrKROZUBLFFileInfo& files,
    const KROZUBLFStagingInfo& staging, const KROUnicodeString& /*connection2*/, const char* marker,
    unsigned char& /*flag*/, KROUnicodeString& /*output*/, KROUnicodeString& /*tempFolder*/,
    int /*handler*/, KROOutputStreamSource* /*sink*/) {
  if (marker == nullptr || std::strcmp(marker, KRO_ZUB_LF_MARKER) != 0) {
    RecordQuietly(connection1, "large-file checkout refused: unknown marker");
    return E_INVALIDARG;
  }
  try {
    KROZUBLargeFileCheckoutSession session(ticket, actionURL, connection1, targetDirectory, staging,
                                           marker);
    return session.Run(files);
  } catch (const std::bad_alloc&) {
    RecordQuietly(connection1, "large-file checkout ran out of memory");
    return E_OUTOFMEMORY;
  } catch (...) {
    RecordQuietly(connection1, "large-file checkout failed unexpectedly");
    return E_FAIL;
  }
}
