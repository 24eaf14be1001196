// KROZUBStoreService: the server side of a store, reached through its action URL.
//
// A store keeps streams under their marshalled names, each with its size and MD5.
// Every operation that reads or writes a stream needs a ticket (KROZUBTicket) issued for
// this store's action URL, for that operation, listing that stream name, not expired,
// naming this store and signed with its secret (the store served at the action URL,
// KROZUBStoreSecrets::ServingStore); anything else is refused with
// E_ACCESSDENIED and nothing is read or written. The rules live here; the bytes live in a
// backend (KROZUBStoreBackend) chosen by the action URL's scheme
// (KROZUBStoreBackendRegistry): "file:///abs/dir" is a local directory. Names that are not stream names (letters, digits, "-", ".", "_", not
// beginning with ".") are refused with E_INVALIDARG.
//
// Thread-safe: several writers and readers may work at once. A ticket is authenticated
// once and remembered (the last one seen), so a check-in of many streams under one
// ticket costs one signature check, not one per stream; its expiry and names are still
// checked for every stream. Failures leave their text for LastError and for the calling
// thread (KROThreadError, read through FailureText); it names the store (its action URL)
// and the stream and never holds a secret or a ticket.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KROMD5.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBOperation.h"
#include "KROZUBStoreBackend.h"

struct KROZUBTicketGrant;

class KROZUBStoreService {
 public:
  // The service of an action URL. stagingRoot is the store's server staging root (a
  // native path, the store's own view of the large-file staging area): the only folder
  // AdoptFile takes files from; empty, AdoptFile takes none. E_INVALIDARG (out empty)
  // for a URL no backend serves (KROZUBStoreBackendRegistry::Open), e.g. a relative
  // "file:" path or one with a ".." component. Nothing is touched on disk.
  static HRESULT Open(const KROUnicodeString& actionUrl, std::unique_ptr<KROZUBStoreService>& out,
                      std::string stagingRoot = {});

  // Starts storing one stream. The writer takes the bytes in chunks; its Commit checks
  // that exactly size bytes came and, when expected is given, that their MD5 matches,
  // and only then puts the stream under its name (replacing an older one atomically).
  // A writer destroyed without a successful Commit leaves nothing under the name.
  // The writer's Commit(info, stored) wants info.size == size (KRO_E_ZUB_SIZE_MISMATCH
  // otherwise); info.md5, unless KROMD5::DEFAULT_KROMD5, must match the bytes as well
  // (KRO_E_ZUB_CHECKSUM_MISMATCH), and so must expected. stored receives the size and
  // the MD5 the store computed while the bytes came (also on a checksum mismatch), so
  // the caller need not compute it again. More bytes than size fail at the Write that
  // brings them. Errors of the store: STG_E_ACCESSDENIED (read-only or not permitted),
  // STG_E_MEDIUMFULL (full), KRO_E_ZUB_STORE_MISSING (the store's folder does not exist:
  // it is never made here), E_FAIL. The writer
  // reports into this service: the service must outlive it.
  //
  // With batch (from BeginBatch of this service), the writer joins it: its Commit only
  // verifies, and the stream becomes durable and visible at CommitBatch.
  HRESULT BeginPut(const KROUnicodeString& ticket, const KROUnicodeString& name,
                   std::uint64_t size, const KROMD5* expected,
                   std::unique_ptr<KROZUBStreamWriter>& writer, KROZUBStoreBatch* batch = nullptr);
  // A new batch, so that the streams of one check-in become durable with one sync instead
  // of one per stream (see KROZUBStoreBatch). The batch must not outlive this service;
  // its writers must not outlive the batch.
  HRESULT BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch);
  // Makes the streams of batch durable and visible; see KROZUBStoreBatch::Commit for
  // results and the failures. Every failed entry's reason is recorded for LastError.
  HRESULT CommitBatch(KROZUBStoreBatch& batch, std::vector<KROZUBBatchResult>& results);
  // Takes a complete file as the stream name: the regular file relativePath beneath the
  // service's staging root, reached without following symbolic links and having no
  // other name (see KROZUBStoreBackend::AdoptFile); moved in by rename when it can be,
  // else copied; its size must be size. The file is gone from its place on success.
  // Needs a check-in ticket. E_ACCESSDENIED for a service without a staging root;
  // E_INVALIDARG for a path that leaves the root or meets a link, a file that is not a
  // regular file or has other names.
  HRESULT AdoptFile(const KROUnicodeString& ticket, const KROUnicodeString& name,
                    const std::string& relativePath, std::uint64_t size);
  // Opens a stored stream for reading; needs a checkout ticket. STG_E_FILENOTFOUND when
  // there is none, KRO_E_ZUB_STREAM_DAMAGED when its stored bytes are known to be damaged,
  // KRO_E_ZUB_STORE_MISSING when the store's folder does not exist. The reader's Info() is
  // what was recorded when the stream was stored.
  HRESULT Get(const KROUnicodeString& ticket, const KROUnicodeString& name,
              std::unique_ptr<KROZUBStreamReader>& reader);
  // Size and MD5 recorded when the stream was stored, without a ticket (metadata only).
  // STG_E_FILENOTFOUND when there is none (LastError untouched then: asking is not
  // failing); KRO_E_ZUB_STREAM_DAMAGED when its record is lost; KRO_E_ZUB_STORE_MISSING.
  HRESULT Stat(const KROUnicodeString& name, KROZUBStreamInfo& info);
  // The local path of a stored stream when the backend keeps streams as files (empty
  // otherwise), for hosts that copy (or clone) it rather than read it; a copy, never a
  // link, so that nothing written to it reaches the store.
  KROUnicodeString LocalPath(const KROUnicodeString& name) const;

  const KROUnicodeString& ActionUrl() const { return _actionUrl; }
  // The last refusal or failure of any thread, in words (never contains a secret or a
  // ticket). A copy, since other threads may record a newer one at any time.
  KROUnicodeString LastError() const;
  // The text for a call of this service that just failed with hr on the calling thread:
  // the reason it recorded for that thread (KROThreadError: it names the store, the
  // stream and the reason) when the thread's last recorded code is hr, else
  // "<what>: <the words of hr>". Never another thread's reason. May throw std::bad_alloc.
  KROUnicodeString FailureText(const KROUnicodeString& what, HRESULT hr) const;

  KROZUBStoreService(KROUnicodeString actionUrl, std::unique_ptr<KROZUBStoreBackend> backend,
                     std::string stagingRoot = {});
  ~KROZUBStoreService();
  KROZUBStoreService(const KROZUBStoreService&) = delete;
  KROZUBStoreService& operator=(const KROZUBStoreService&) = delete;

 private:
  friend class KROZUBCheckedStreamWriter;

  // Records "<what> stream <name> in store <action URL>: <why>" (without " stream <name>"
  // when name is empty) and returns hr.
  HRESULT Fail(HRESULT hr, const char* what, const KROUnicodeString& name, const std::string& why);
  HRESULT Authorise(const KROUnicodeString& ticket, KROZUBOperation operation,
                    const KROUnicodeString& name);

  KROUnicodeString _actionUrl;
  std::unique_ptr<KROZUBStoreBackend> _backend;
  std::string _stagingRoot;
  mutable std::mutex _mutex;  // guards _lastError and the remembered ticket
  KROUnicodeString _lastError;
  std::string _knownTicket;
  std::unique_ptr<KROZUBTicketGrant> _knownGrant;
};
