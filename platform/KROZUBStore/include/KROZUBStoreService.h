// KROZUBStoreService: the server side of a store, reached through its action URL.
//
// A store keeps streams under their marshalled names, each with its size and MD5.
// Every operation that reads or writes a stream needs a ticket (KROZUBTicket) issued for
// this store's action URL, for that operation, listing that stream name, not expired,
// naming this store and signed with its secret (the store served at the action URL,
// KROZUBStoreSecrets::ServingStore); anything else is refused with
// E_ACCESSDENIED and nothing is read or written. A ticket is presented once (Admit:
// signature, store, action URL; the configuration and the secret are read then), and
// the grant it gives is shown with every operation, which checks the operation, the
// expiry and the stream's name against it. The rules live here; the bytes live in a
// backend (KROZUBStoreBackend) chosen by the action URL's scheme
// (KROZUBStoreBackendRegistry): "file:///abs/dir" is a local directory. Names that are
// not stream names (letters, digits, "-", ".", "_", not beginning with ".") are refused
// with E_INVALIDARG.
//
// Thread-safe: several writers and readers may work at once, under one grant or many.
// Every failure, of the service and of the writers it hands out, is recorded for the
// calling thread (KROThreadError) in words that name the store (its action URL), the
// stream and the reason, never a secret or a ticket.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "KROMD5.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBOperation.h"
#include "KROZUBStoreBackend.h"
#include "KROZUBStore_export.h"

struct KROZUBTicketGrant;

class KROZUBSTORE_EXPORT KROZUBStoreService {
 public:
  // The service of an action URL. stagingRoot is the store's server staging root (a
  // native path, the store's own view of the large-file staging area): the only folder
  // AdoptFile takes files from; empty, AdoptFile takes none. E_INVALIDARG (out empty)
  // for a URL no backend serves (KROZUBStoreBackendRegistry::Open), e.g. a relative
  // "file:" path or one with a ".." component. Nothing is touched on disk.
  static HRESULT Open(const KROUnicodeString& actionUrl, std::unique_ptr<KROZUBStoreService>& out,
                      std::string stagingRoot = {});

  // The service of a store whose name and secret the caller holds (a store server):
  // tickets are checked with secret and must name storeName and actionUrl (the URL
  // clients reach the store at, used in tickets and texts); the bytes live in the
  // backend of backendUrl (KROZUBStoreBackendRegistry::Open). No store configuration
  // is read. The service keeps its copy of secret and wipes it when it goes; it never
  // writes it anywhere. E_INVALIDARG (out empty) for a backend URL no backend serves,
  // an invalid store name or an empty secret; E_OUTOFMEMORY.
  static HRESULT OpenServed(const KROUnicodeString& actionUrl, const KROUnicodeString& backendUrl,
                            const KROUnicodeString& storeName, const std::string& secret,
                            std::unique_ptr<KROZUBStoreService>& out, std::string stagingRoot = {});

  // Whether name is a stream name this store accepts (letters, digits, "-", ".", "_", not
  // beginning with ".", at most 200 bytes), for callers that refuse a bad name before
  // they begin. Stateless.
  static bool IsStreamName(const KROUnicodeString& name);

  // Reads ticket (see KROZUBTicketGrant::Read) and gives what it grants, for every later
  // operation under it. A ticket that is not signed with this store's secret, names
  // another store or was issued for another action URL, or one presented when this
  // store's secret cannot be had, gives a grant that refuses every operation with
  // E_ACCESSDENIED and that reason. S_OK, or E_OUTOFMEMORY (grant null, recorded).
  HRESULT Admit(const KROUnicodeString& ticket, std::shared_ptr<const KROZUBTicketGrant>& grant);

  // What grant (from Admit of this service) allows: S_OK with its operation and expiry
  // (seconds since the epoch); E_ACCESSDENIED, recorded with the reason, for a ticket
  // that was not admitted or has expired.
  HRESULT Terms(const KROZUBTicketGrant& grant, KROZUBOperation& operation,
                std::int64_t& expiresAt) const;

  // Starts storing one stream under grant (from Admit of this service), which must allow
  // a check-in of name now. The writer takes the bytes in chunks, in encoding (deflated
  // bytes are inflated here, KROZUBInflatingChannel); its Commit checks that exactly size
  // original bytes came and, when expected is given, that their MD5 matches,
  // and only then puts the stream under its name (replacing an older one atomically).
  // A writer destroyed without a successful Commit leaves nothing under the name.
  // The writer's Commit(info, stored) wants info.size == size (KRO_E_ZUB_SIZE_MISMATCH
  // otherwise); info.md5, unless KROMD5::DEFAULT_KROMD5, must match the bytes as well
  // (KRO_E_ZUB_CHECKSUM_MISMATCH), and so must expected. stored receives the size and
  // the MD5 the store computed while the bytes came (also on a checksum mismatch), so
  // the caller need not compute it again. More bytes than size fail at the Write that
  // brings them (KRO_E_ZUB_SIZE_MISMATCH, also when deflated bytes inflate to more);
  // deflated bytes that are corrupt, end early or run on fail with E_FAIL.
  // Errors of the store: STG_E_ACCESSDENIED (read-only or not permitted),
  // STG_E_MEDIUMFULL (full), KRO_E_ZUB_STORE_MISSING (the store's folder does not exist:
  // it is never made here), E_FAIL. The writer must not outlive this service.
  //
  // With batch (from BeginBatch of this service), the writer joins it: its Commit only
  // verifies, and the stream becomes durable and visible at CommitBatch.
  HRESULT BeginPut(const KROZUBTicketGrant& grant, const KROUnicodeString& name, std::uint64_t size,
                   const KROMD5* expected, KROZUBTransferEncoding encoding,
                   std::unique_ptr<KROZUBStreamWriter>& writer, KROZUBStoreBatch* batch = nullptr);
  // A new batch, so that the streams of one check-in become durable with one sync instead
  // of one per stream (see KROZUBStoreBatch). The batch must not outlive this service;
  // its writers must not outlive the batch.
  HRESULT BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch);
  // Makes the streams of batch durable and visible; see KROZUBStoreBatch::Commit for
  // results and the failures. The reason of the latest entry failing with the code
  // returned is the one recorded for the calling thread.
  HRESULT CommitBatch(KROZUBStoreBatch& batch, std::vector<KROZUBBatchResult>& results);
  // Takes a complete file as the stream name: the regular file relativePath beneath the
  // service's staging root, reached without following symbolic links and having no
  // other name (see KROZUBStoreBackend::AdoptFile); moved in by rename when it can be,
  // else copied; its size must be size. The file is gone from its place on success.
  // Needs a grant allowing a check-in of name. KRO_E_ZUB_NOT_SUPPORTED for a service without a
  // staging root; E_INVALIDARG for a path that leaves the root or meets a link, a file
  // that is not a regular file or has other names.
  HRESULT AdoptFile(const KROZUBTicketGrant& grant, const KROUnicodeString& name,
                    const std::string& relativePath, std::uint64_t size);
  // Opens a stored stream for reading; needs a grant allowing a checkout of name.
  // STG_E_FILENOTFOUND when there is none, KRO_E_ZUB_STREAM_DAMAGED when its stored bytes are known
  // to be damaged, KRO_E_ZUB_STORE_MISSING when the store's folder does not exist. The reader's
  // Info() is what was recorded when the stream was stored.
  HRESULT Get(const KROZUBTicketGrant& grant, const KROUnicodeString& name,
              std::unique_ptr<KROZUBStreamReader>& reader);
  // Removes a stored stream and its record (KROZUBStoreBackend::Remove); needs a grant
  // allowing a removal of name. STG_E_FILENOTFOUND (recorded) when there is none,
  // KRO_E_ZUB_STORE_MISSING, the store's failures as for BeginPut.
  HRESULT Remove(const KROZUBTicketGrant& grant, const KROUnicodeString& name);
  // Remove of every name, each checked against the grant, the allowed ones removed
  // together (KROZUBStoreBackend::RemoveMany: one sync for all where the backend can):
  // each entry gets its name's code as Remove gives it and, on failure, the text Remove
  // would have recorded. S_OK once every entry is filled; E_INVALIDARG when the spans
  // differ in length, E_OUTOFMEMORY: recorded.
  HRESULT RemoveMany(const KROZUBTicketGrant& grant, std::span<const KROUnicodeString> names,
                     std::span<KROZUBRemoveResult> results);
  // Size and MD5 recorded when the stream was stored, without a ticket (metadata only).
  // STG_E_FILENOTFOUND when there is none (nothing recorded then: asking is not
  // failing); KRO_E_ZUB_STREAM_DAMAGED when its record is lost; KRO_E_ZUB_STORE_MISSING.
  HRESULT Stat(const KROUnicodeString& name, KROZUBStreamInfo& info);
  // Stat of every name at once, each into the entry at its place (see
  // KROZUBStoreBackend::StatMany): a name's failure is its entry's result (E_INVALIDARG
  // for a name that is not a stream name), never recorded. E_INVALIDARG when the spans
  // differ in length, E_OUTOFMEMORY: recorded.
  HRESULT StatMany(std::span<const KROUnicodeString> names, std::span<KROZUBStatResult> entries);
  // The local path of a stored stream when the backend keeps streams as files (empty
  // otherwise), for hosts that copy (or clone) it rather than read it; a copy, never a
  // link, so that nothing written to it reaches the store.
  KROUnicodeString LocalPath(const KROUnicodeString& name) const;

  const KROUnicodeString& ActionUrl() const { return _actionUrl; }

  KROZUBStoreService(KROUnicodeString actionUrl, std::unique_ptr<KROZUBStoreBackend> backend,
                     std::string stagingRoot = {});
  ~KROZUBStoreService();
  KROZUBStoreService(const KROZUBStoreService&) = delete;
  KROZUBStoreService& operator=(const KROZUBStoreService&) = delete;

 private:
  // Records "<what> stream <name> in store <action URL>: <why>" (KROZUBStoreFailure) and
  // returns hr.
  HRESULT Fail(HRESULT hr, const char* what, const KROUnicodeString& name,
               const std::string& why) const;
  HRESULT Authorise(const KROZUBTicketGrant& grant, KROZUBOperation operation,
                    const KROUnicodeString& name) const;

  const KROUnicodeString _actionUrl;
  const std::unique_ptr<KROZUBStoreBackend> _backend;
  const std::string _stagingRoot;
  // Set for a served store (OpenServed): the name and secret tickets are checked with.
  KROUnicodeString _storeName;
  std::string _secret;
};
