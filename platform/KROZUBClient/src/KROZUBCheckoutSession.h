// KROZUBCheckoutSession: one run of KROZUBClient::Checkout on the caller's thread.
//
// Settles the request (KROZUBCheckoutRequest), tells the monitor Start(total size of the
// listed streams, their count), downloads the streams in the ticket's order one by one
// (handler Plain) or archive by archive (handler Compressed; archives of consecutive
// streams as KROZUBCheckoutPlan cuts them, built in a private temporary folder) through
// a KROZUBCheckoutWorker over the request's connection, and ends the monitor (End,
// always). Not thread-safe; one run per object.
#pragma once

#include "KROHashDico.h"
#include "KROIZUBClientMonitor.h"
#include "KROOutputStreamSource.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBStoreConnection.h"

class KROZUBCheckoutSession {
 public:
  // The arguments other than access must outlive the session; monitor and options may
  // be null.
  KROZUBCheckoutSession(KROZUBStoreAccess access, const KROUnicodeString& connection,
                        KROOutputStreamSource& sink, KROIZUBClientMonitor* monitor, int handler,
                        const KROHashDico* options);

  // S_OK when every stream the sink wanted was written; else the first failure's code,
  // with the latest failure's text recorded for the connection string on the calling
  // thread. May throw std::bad_alloc (the caller's boundary catches).
  HRESULT Run();

 private:
  const KROZUBStoreAccess _access;  // handed to the connection the request opens
  const KROUnicodeString& _connection;
  KROOutputStreamSource& _sink;
  KROIZUBClientMonitor* _monitor;
  int _handler;
  const KROHashDico* _options;
};
