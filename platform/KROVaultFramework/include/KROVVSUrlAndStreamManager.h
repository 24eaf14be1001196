// KROVVSUrlAndStreamManager: opens the stream behind a URL.
//
// File URLs are served by file lock bytes (KROCreateFileILockBytes2) on their path.
#pragma once

#include "KROTypes.h"
#include "KROVVSTransaction.h"
#include "KROVVSURLConnection.h"
#include "KROVVSUrl.h"

class KROVVSUrlAndStreamManager {
 public:
  // Fills connection with a counted lock bytes on the URL's stream (not yet opened).
  // E_INVALIDARG for an empty URL; E_NOTIMPL for a scheme no one serves.
  static HRESULT OpenConnection(const KROVVSUrl& url, KROVVSURLConnection& connection,
                                KROVVSTransaction* transaction);
  // Deletes the file behind a file URL. S_OK; the deletion's failure code otherwise;
  // E_NOTIMPL for other schemes.
  static HRESULT ReleaseURL(const KROVVSUrl& url, KROVVSTransaction* transaction);
};
