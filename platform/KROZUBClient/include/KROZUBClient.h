// KROZUBClient: check-in and checkout of streams to and from a store's file server.
#pragma once

#include "KROHashDico.h"
#include "KROIZUBClientMonitor.h"
#include "KROIZUBClientMonitorTS.h"
#include "KROInputStreamSource.h"
#include "KROListValKROUnicodeString.h"
#include "KROOutputStreamSource.h"
#include "KROTSOutputStreamSource.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBClient_export.h"

class KROZUBCLIENT_EXPORT KROZUBClient {
 public:
  enum StreamHandler : int { Plain = 0, Compressed = 1 };

  // Reads every stream of source and stores it in the store of actionURL
  // (through a KROZUBStoreConnection) under its name, authorised by ticket.
  //
  // The source is asked, in this order: getISSBytesCount and getStreamCount (then
  // monitor Start(total, count)), keepShareDeny once (true opens the streams "deny
  // write", false "deny none"), and per stream while hasNextStream: getNextStream (the
  // reference handed out is released here), getStreamName(i), getStreamSize,
  // getStreamChecksum(i), getStreamCorelationID(i) (read only: the store keys streams
  // by name). Each stream is opened for reading, read in 1 MiB chunks (never whole in
  // memory), its MD5 computed once on the way (by the store, which reports it back for
  // the receipt), and accepted by the store only when its size is the announced one
  // and, for a checksum "{MD5}" + 32 hex digits, its MD5 matches. All streams of a call
  // form one store batch (KROZUBStoreBatch): they become durable with one sync and
  // visible under their names only after it, at the end of the call. An empty checksum means none
  // is known; any other text refuses the stream. With handler Compressed the bytes travel deflated
  // (zlib) and are inflated on the store side, so the store keeps the original bytes; handler Plain
  // sends them as they are; another value fails the call with E_INVALIDARG.
  //
  // Monitor (may be null; its results are not examined): Start; per stream that got
  // as far as being read StartFile(name, size), UpdateStatus(bytes of this stream so
  // far, at most 0xFFFFFFFF) after each chunk, PushError(name, text) when it fails,
  // EndFile; PushError(name or "", text) for a stream refused before reading and for a
  // failure of the whole call (unknown handler, unreachable store); PushError(name,
  // text) after the last stream's EndFile for each stream the store could not make
  // durable or name at the end; End once at the end, always.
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

  // Downloads every stream the ticket lists (in its order, each name once) from the
  // store of actionURL (through a KROZUBStoreConnection) into sink; the store checks the ticket on
  // every read, so a forged, expired or check-in ticket gets nothing (E_ACCESSDENIED).
  //
  // Handler Plain: per stream, getOutStream(stream, name, 0); S_FALSE or a null stream
  // skips the stream (no failure); the lock bytes is opened for writing (mode
  // KRO_STGM_WRITE | KRO_STGM_CREATE), written in 1 MiB chunks (never whole in memory),
  // flushed, closed and released. Handler Compressed: the streams travel as entries of
  // standard zip archives (entry name = the stream's name, deflated), each built as a
  // temporary file (mode 0600, in a private folder under $TMPDIR or /tmp, removed
  // afterwards) with its entries streamed from the store, then copied in chunks into
  // getOutStream(stream, first entry's name, 1); S_FALSE or null skips the archive. An
  // archive holds up to 256 consecutive streams and up to 512 MiB (a larger stream
  // alone); another handler value fails with E_INVALIDARG.
  //
  // Option "NETWORK_CHECKOUT_CHECKSUM_CONTROL" (options value: a KROUnicodeString*,
  // "true" or "false"; absent or any other text: "true"): with "true" each stream's bytes
  // are checked against the MD5 recorded at check-in and a stream whose bytes differ
  // fails with KRO_E_ZUB_STREAM_DAMAGED (its stored bytes are damaged; the text names the
  // store and the stream). Sizes are always checked (KRO_E_ZUB_SIZE_MISMATCH; a stored
  // file of another length than recorded is KRO_E_ZUB_STREAM_DAMAGED). A failed plain
  // stream's destination is emptied (SetSize(0)) and released without Close, not removed
  // (it belongs to the sink; a destination that sends on at its Close, such as a vault
  // URL's lock bytes, sends nothing); a failed stream of an archive is
  // left out of it (the archive is built again without it), so no wrong bytes are ever
  // delivered.
  //
  // Monitor (may be null; results not examined): Start(total size, stream count); per
  // stream StartFile(name, size), UpdateStatus(bytes so far, at most 0xFFFFFFFF) after
  // each chunk, EndFile; PushError(name, text) for each failed stream ("" for a failure
  // of the whole call); End once at the end, always.
  //
  // A failed stream does not stop the others. Result: S_OK when every stream the sink
  // wanted was written, otherwise the first failure's code; every failure's text is
  // recorded, the latest one winning, for KROZUBClientErrors::getLastErrorMsg(connection1);
  // texts never contain the ticket. list1, list2, connection2 and output are accepted
  // and not used. No exception leaves the call. Runs on the caller's thread.
  static HRESULT Checkout(const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
                          const KROUnicodeString& connection1,
                          const KROListValKROUnicodeString& list1,
                          const KROListValKROUnicodeString& list2, KROOutputStreamSource& sink,
                          const KROUnicodeString& connection2, KROUnicodeString& output,
                          int handler, KROIZUBClientMonitor* monitor, KROHashDico* options);

  // The same with download threads sharing the ticket's streams (one stream, or with
  // handler Compressed one archive, at a time), writing through the thread-safe sink's
  // getOutStream(stream, KROSysTSUnicodeString(name), 0 or 1) and reporting to the
  // thread-safe monitor: Start once (from the first thread, before any other report),
  // StartFile/UpdateStatus/EndFile per stream, PushError and SetReturnCode(code) per
  // failure. min(threadCount, 64, number of streams or archives) threads run (at least
  // one), and the monitor gets exactly threadCount End calls, as its creator expects:
  // each thread calls End once when it has finished, and when fewer threads ran than
  // threadCount the last one to finish first makes the missing calls, so the End that
  // completes the count always follows the last write. A request refused before any
  // download still gets Start, PushError, SetReturnCode and threadCount End calls.
  // threadCount below 1: E_INVALIDARG, no monitor call. Returns when all threads have
  // ended, with the result rules of Checkout (the latest failure's text, whichever thread
  // met it, is recorded for connection1 on the caller's thread); a failing End counts as a failure
  // (the End that completes the count may do the sink's last work, such as extracting the
  // archives), so the result is also the first failing End's code when nothing failed
  // before it.
  static HRESULT CheckoutMT(const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
                            const KROUnicodeString& connection1, KROTSOutputStreamSource& sink,
                            const KROUnicodeString& connection2, int handler,
                            KROIZUBClientMonitorTS& monitor, KROHashDico* options, int threadCount);
};
