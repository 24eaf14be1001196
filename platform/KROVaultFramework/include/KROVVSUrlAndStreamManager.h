// KROVVSUrlAndStreamManager: opens and releases the stream behind a URL.
//
// Each scheme is served by a handler chosen by the URL's protocol (compared exactly).
// The framework serves "file" itself: file lock bytes (KROCreateFileILockBytes2) on the
// URL's body taken as a local path. Any other scheme answers E_NOTIMPL.
// Stateless; callable from any thread.
#pragma once

#include "KROTypes.h"
#include "KROVVSTransaction.h"
#include "KROVVSURLConnection.h"
#include "KROVVSUrl.h"

class KROVVSUrlAndStreamManager {
 public:
  // Binds connection to a counted lock bytes on the URL's stream (not yet opened; the
  // connection holds the reference, GetILockBytes2 hands out more). Nothing touches the
  // file before the lock bytes' Open, so a missing file is reported there.
  // E_INVALIDARG for an empty URL or a file URL without a path; E_NOTIMPL for a scheme
  // no one serves; the lock bytes' creation code otherwise. The connection is left as it
  // was on failure. The transaction is accepted for the host's interface; file streams
  // do not take part in transactions.
  static HRESULT OpenConnection(const KROVVSUrl& url, KROVVSURLConnection& connection,
                                KROVVSTransaction* transaction);
  // Deletes the file behind a file URL. S_OK when deleted; KRODeleteFile's failure code
  // otherwise (STG_E_FILENOTFOUND when there is none); E_INVALIDARG for an empty URL or
  // a file URL without a path; E_NOTIMPL for other schemes.
  static HRESULT ReleaseURL(const KROVVSUrl& url, KROVVSTransaction* transaction);
};
