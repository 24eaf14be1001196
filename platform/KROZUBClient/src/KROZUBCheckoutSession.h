// KROZUBCheckoutSession: one run of KROZUBClient::Checkout on the caller's thread.
//
// Settles the request (KROZUBCheckoutRequest), tells the monitor Start(total size of the
// listed streams, their count), downloads the streams in the ticket's order one by one
// (handler Plain) or archive by archive (handler Compressed; archives of consecutive
// streams as KROZUBCheckoutPlan cuts them, built in a private temporary folder) through
// a KROZUBCheckoutWorker, and ends the monitor (End, always). Not thread-safe; one run
// per object.
#pragma once

#include "KROHashDico.h"
#include "KROIZUBClientMonitor.h"
#include "KROOutputStreamSource.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROZUBCheckoutSession {
 public:
  // The arguments must outlive the session; monitor and options may be null.
  KROZUBCheckoutSession(const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
                        const KROUnicodeString& connection, KROOutputStreamSource& sink,
                        KROIZUBClientMonitor* monitor, int handler, const KROHashDico* options);

  // S_OK when every stream the sink wanted was written; else the first failure's code.
  // May throw std::bad_alloc (the caller's boundary catches).
  HRESULT Run();

 private:
  const KROUnicodeString& _ticket;
  const KROUnicodeString& _actionURL;
  const KROUnicodeString& _connection;
  KROOutputStreamSource& _sink;
  KROIZUBClientMonitor* _monitor;
  int _handler;
  const KROHashDico* _options;
};
