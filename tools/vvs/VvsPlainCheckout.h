// VvsPlainCheckout: one store's plain checkout by the file-server client into a sink,
// the way `vvs verify` and `vvs cat` read streams without the component: the provider's
// connection strings, checksum control as asked, each stream's error kept by the
// monitor. Not thread-safe: one checkout on the calling thread.
#pragma once

#include <string>

#include "KROOutputStreamSource.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "VvsVerifyMonitor.h"

class VvsPlainCheckout {
 public:
  // Fetches the streams ticket lists from the store at actionUrl into sink; the client's
  // result. When it failed, requestText is what the client recorded for the request
  // (empty when nothing was).
  static HRESULT Run(const KROUnicodeString& ticket, const KROUnicodeString& actionUrl,
                     KROOutputStreamSource& sink, bool checksum, VvsVerifyMonitor& monitor,
                     std::string& requestText);
};
