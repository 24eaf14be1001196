// KROZUBStoreConnection: what a client can ask of one store, over whatever carries it.
//
// A connection is opened (KROZUBStoreConnections::Open) for one store's action URL with
// the ticket that authorises its work, the two bound together in a KROZUBStoreAccess;
// the store checks the ticket once, when the connection is opened or at its first use,
// and then each stream name against what the ticket lists (store, operation, names,
// expiry). The scheme of the action URL chooses the kind of connection: "file" (and any
// scheme a store backend is registered for in this process) is served in the process by
// KROZUBInProcessConnection over the store's own service; "http" and "https" reach a
// store server (the network connection the library registers itself). The client sessions and the
// provider talk to stores only through this interface.
//
// Failures: every method returns an HRESULT, and on failure records, for the calling
// thread, a text that names the store (its action URL), the stream and the reason
// (KROThreadError; never a secret or a ticket). Codes common to all methods:
// E_ACCESSDENIED (the ticket does not allow it: wrong store, operation or name, expired,
// forged), E_INVALIDARG (not a stream name), KRO_E_ZUB_STORE_MISSING, E_OUTOFMEMORY,
// E_FAIL; network connections also KRO_E_ZUB_TIMEOUT, KRO_E_ZUB_REFUSED,
// KRO_E_ZUB_AUTHENTICATION and KRO_E_ZUB_RETRYABLE. Optional capabilities a connection
// lacks answer KRO_E_ZUB_NOT_SUPPORTED and touch nothing.
//
// Thread-safety: a connection may be used from several threads at once (the
// multi-threaded checkout shares one); each writer, reader and batch it hands out is
// used by one thread at a time and must not outlive the connection.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KROMD5.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBClient_export.h"
#include "KROZUBStreamTypes.h"

// The store to reach and the ticket for the work, bound together; a plain value.
struct KROZUBStoreAccess {
  KROUnicodeString actionUrl;
  // The ticket of the operation (check-in, checkout or removal); empty allows Stat only.
  KROUnicodeString ticket;
  // For stores served in this process: the store's own view of the large-file staging
  // area, the only folder AdoptFile takes files from (empty: AdoptFile takes none).
  // A network store knows its own and ignores this.
  std::string serverStagingRoot;
};

// One stream to store; its bytes travel in encoding (KROZUBTransferEncoding, with the
// stream types), the store keeps the original ones.
struct KROZUBPutRequest {
  KROUnicodeString name;
  std::uint64_t size = 0;          // of the original bytes
  std::optional<KROMD5> expected;  // their MD5 when the caller knows it
  KROZUBTransferEncoding encoding = KROZUBTransferEncoding::Identity;
};

// Bytes [offset, offset + length) of a stream; length may run past the end.
struct KROZUBByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = std::numeric_limits<std::uint64_t>::max();
};

// What a Stat found for one name.
struct KROZUBStatEntry {
  KROUnicodeString name;
  HRESULT result = S_OK;  // STG_E_FILENOTFOUND, KRO_E_ZUB_STREAM_DAMAGED, ...
  KROZUBStreamInfo info;  // when result succeeded: what was recorded at check-in
};

// The streams of one check-in, made durable with one sync and visible only at Commit
// (see KROZUBStoreBatch for what an entry's success means). Not thread-safe.
class KROZUBCLIENT_EXPORT KROZUBConnectionBatch {
 public:
  virtual ~KROZUBConnectionBatch() = default;  // without Commit: every stream is discarded
  // A writer for request.name joined to the batch (null on failure). The writer takes the
  // bytes in request.encoding; its Commit(info, stored) verifies size and MD5 of the
  // original bytes and hands the stream to the batch. STG_E_INVALIDFUNCTION after Commit.
  virtual HRESULT BeginPut(const KROZUBPutRequest& request,
                           std::unique_ptr<KROZUBStreamWriter>& writer) = 0;
  // One entry per committed writer, in commit order; S_OK when all succeeded, else the
  // first failure (each failed entry's reason is recorded as the calling thread's text
  // only for the returned code; the entries carry their own codes). Call once.
  virtual HRESULT Commit(std::vector<KROZUBBatchResult>& results) = 0;
};

class KROZUBCLIENT_EXPORT KROZUBStoreConnection {
 public:
  virtual ~KROZUBStoreConnection() = default;

  virtual const KROUnicodeString& ActionUrl() const = 0;
  // The stream names the connection's ticket lists, in its order without repeats, read
  // without trusting them (they tell a client what to ask for; the store still checks
  // every access). E_ACCESSDENIED for a ticket that cannot be read at all.
  virtual HRESULT ListedNames(std::vector<KROUnicodeString>& names) const = 0;

  // A new batch for a check-in ticket's streams (null on failure). Nothing is sent before
  // its first stream.
  virtual HRESULT BeginBatch(std::unique_ptr<KROZUBConnectionBatch>& batch) = 0;
  // A writer of one stream that becomes durable and visible at its own Commit.
  virtual HRESULT BeginPut(const KROZUBPutRequest& request,
                           std::unique_ptr<KROZUBStreamWriter>& writer) = 0;
  // A reader of the stored stream, or of range of it; needs a checkout ticket listing name.
  // The reader is pinned to the version it opened: a stream stored again meanwhile is
  // never mixed in (it fails rather than mixes). Its Info() is what was recorded at
  // check-in for the whole stream. STG_E_FILENOTFOUND when there is none,
  // KRO_E_ZUB_STREAM_DAMAGED when its stored bytes are known to be damaged.
  virtual HRESULT Get(const KROUnicodeString& name, const KROZUBByteRange* range,
                      std::unique_ptr<KROZUBStreamReader>& reader) = 0;
  // What is recorded for each of names, in one call: entries gets one entry per name, in
  // order. Metadata only: needs no ticket. A name the store lacks is an entry with
  // STG_E_FILENOTFOUND, not a failure of the call; the call fails only when the store
  // cannot be asked at all (then entries is untouched).
  virtual HRESULT Stat(const std::vector<KROUnicodeString>& names,
                       std::vector<KROZUBStatEntry>& entries) = 0;

  // Removes the stored stream name and its record; needs a removal ticket listing name.
  // STG_E_FILENOTFOUND when there is none (over a network: also when a repeat of a
  // request whose answer was lost finds the stream the first try removed).
  virtual HRESULT Remove(const KROUnicodeString& name) = 0;
  // Remove of every name in one call (one sync for all where the store can): results
  // gets one entry per name, in order, with the code Remove gives and, on failure, the
  // text it records. Fails as a whole (results empty) only when the store cannot be
  // asked at all. This one removes name after name.
  virtual HRESULT RemoveMany(const std::vector<KROUnicodeString>& names,
                             std::vector<KROZUBRemoveResult>& results);

  // Optional: takes the complete file relativePath beneath the store's staging root as
  // the stream name (see KROZUBStoreBackend::AdoptFile); needs a check-in ticket.
  virtual HRESULT AdoptFile(const KROUnicodeString& name, const std::string& relativePath,
                            std::uint64_t size) = 0;
  // Optional: the local path of a stored stream, for hosts that copy (or clone) it
  // rather than read it; path is a name to copy from, never to write to.
  virtual HRESULT LocalPath(const KROUnicodeString& name, KROUnicodeString& path) = 0;
};
