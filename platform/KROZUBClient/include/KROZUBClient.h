// KROZUBClient: check-in (and, later, checkout) of streams to a store's file server.
#pragma once

#include "KROHashDico.h"
#include "KROIZUBClientMonitor.h"
#include "KROIZUBClientMonitorTS.h"
#include "KROInputStreamSource.h"
#include "KROOutputStreamSource.h"
#include "KROTSOutputStreamSource.h"
#include "KROListValKROUnicodeString.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROZUBClient {
 public:
  enum StreamHandler : int { Plain = 0, Compressed = 1 };

  // Reads every stream of source and stores it in the store of actionURL
  // (KROZUBStoreService) under its name, authorised by ticket.
  //
  // The source is asked, in this order: getISSBytesCount and getStreamCount (then
  // monitor Start(total, count)), keepShareDeny once (true opens the streams "deny
  // write", false "deny none"), and per stream while hasNextStream: getNextStream (the
  // reference handed out is released here), getStreamName(i), getStreamSize,
  // getStreamChecksum(i), getStreamCorelationID(i) (read only: the store keys streams
  // by name). Each stream is opened for reading, read in 1 MiB chunks (never whole in
  // memory), its MD5 computed on the way, and committed by the store only when its
  // size is the announced one and, for a checksum "{MD5}" + 32 hex digits, its MD5
  // matches. An empty checksum means none is known; any other text refuses the stream.
  // With handler Compressed the bytes travel deflated (zlib) and are inflated on the
  // store side, so the store keeps the original bytes; handler Plain sends them as
  // they are; another value fails the call with E_INVALIDARG.
  //
  // Monitor (may be null; its results are not examined): Start; per stream that got
  // as far as being read StartFile(name, size), UpdateStatus(bytes of this stream so
  // far, at most 0xFFFFFFFF) after each chunk, PushError(name, text) when it fails,
  // EndFile; PushError(name or "", text) for a stream refused before reading and for a
  // failure of the whole call (unknown handler, unreachable store); End once at the
  // end, always.
  //
  // A failed stream does not stop the others. Result: S_OK when every stream was
  // stored, otherwise the code of the first failure (E_ACCESSDENIED for a refused
  // ticket, E_INVALIDARG for a malformed checksum, KRO_E_ZUB_CHECKSUM_MISMATCH and
  // KRO_E_ZUB_SIZE_MISMATCH (KROZUBStoreBackend.h) for a stream whose MD5 or length is
  // not the announced one, the source's or the store's code otherwise). Every
  // failure's text is recorded, the latest one winning, for
  // KROZUBClientErrors::getLastErrorMsg(connection1); texts never contain the ticket.
  //
  // Appends to receipt, also after failures, what was stored:
  //   "ZUBReceipt;store=<actionURL>;streams=<n>;bytes=<total>;" then
  //   "<name>:<size>:<md5 as 32 lower-case hex digits>;" per stored stream, in order
  // ("%" and ";" in the action URL and also ":" in names are written %25, %3B, %3A).
  //
  // list1, list2, connection2 and options are accepted and not used. No exception
  // leaves the call (E_OUTOFMEMORY, E_FAIL). Runs on the caller's thread; concurrent
  // check-ins with different sources and monitors are safe.
  static HRESULT Checkin(const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
                         const KROUnicodeString& connection1,
                         const KROListValKROUnicodeString& list1,
                         const KROListValKROUnicodeString& list2, KROInputStreamSource& source,
                         const KROUnicodeString& connection2, KROUnicodeString& receipt,
                         KROIZUBClientMonitor* monitor, KROHashDico* options, int handler);

  // Downloads every stream the ticket lists from the store of actionURL into sink:
  // handler Plain: getOutStream(stream, name, 0) per stream, written in chunks; handler
  // Compressed: the streams travel as entries of standard zip archives (entry name = the
  // stream's name), each archive written to getOutStream(stream, name, 1). Option
  // "NETWORK_CHECKOUT_CHECKSUM_CONTROL" (options value: a KROUnicodeString*, "true" or
  // "false"; default "true"): with "true" each stream's bytes are checked against the
  // MD5 recorded at check-in and a stream whose bytes differ fails. A stream the sink
  // answers S_FALSE for is skipped. monitor may be null. S_OK when every stream was
  // written; otherwise the first failure, with its text for getLastErrorMsg(connection1).
  static HRESULT Checkout(const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
                          const KROUnicodeString& connection1,
                          const KROListValKROUnicodeString& list1,
                          const KROListValKROUnicodeString& list2, KROOutputStreamSource& sink,
                          const KROUnicodeString& connection2, KROUnicodeString& output,
                          int handler, KROIZUBClientMonitor* monitor, KROHashDico* options);

  // The same with threadCount download threads sharing the ticket's streams, writing into
  // a thread-safe sink and reporting to a thread-safe monitor; every thread calls the
  // monitor's End once (so the host builds the monitor expecting threadCount Ends).
  // Returns when all threads have ended.
  static HRESULT CheckoutMT(const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
                            const KROUnicodeString& connection1, KROTSOutputStreamSource& sink,
                            const KROUnicodeString& connection2, int handler,
                            KROIZUBClientMonitorTS& monitor, KROHashDico* options, int threadCount);
};
