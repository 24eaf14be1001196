// KROZUBS3StoreBackend: a store kept in an S3 bucket (Ceph's RADOS Gateway, or any
// service speaking the S3 API), signed with AWS Signature V4 by libcurl.
//
// A stream is one object, PREFIX + its name; its size and MD5 are kept in the object's
// metadata (x-amz-meta-size, x-amz-meta-md5), written with the object and never taken
// from its bytes (a multipart object's ETag is not an MD5). What the contract of
// KROZUBStoreBackend.h means here:
// - per stream atomic: an object appears whole with its metadata, or not at all. A
//   stream of up to 8 MiB goes as one PUT (with Content-MD5, so the service refuses
//   damaged bytes); a longer one announced in full at BeginPut (size and MD5) as a
//   multipart upload under its name, begun with that record and completed at Commit
//   (the batch's, for a writer of a batch) only if its bytes are those announced; any
//   other longer one as a multipart upload to a hidden object
//   (PREFIX ".tmp/..."), completed only at Commit, then copied under its name with its
//   metadata by the service (beyond 5 GiB part by part into an upload completed once
//   all are there) and deleted. A writer that fails or goes without Commit aborts its upload
//   and deletes what it staged, so nothing partial is ever visible;
// - durable means acknowledged by the service (for Ceph: written to the placement
//   group's replicas); nothing is synced by this process;
// - a batch is not atomic across streams: a writer hands its stream to the batch at its
//   own Commit (a stream of one buffer held in memory, up to 64 MiB per batch; any other
//   staged), and the batch's Commit puts the streams under their names, several at
//   once, each entry telling whether its stream made it;
// - readers are pinned to the object they opened by its ETag (If-Match on every ranged
//   GET): a reader whose object is replaced meanwhile fails with KRO_E_ZUB_RETRYABLE
//   (read it again) instead of mixing two streams; up to 1 MiB is read at Get, so a
//   short stream is never affected, and the rest comes in blocks of 4 MiB fetched ahead
//   on two helper threads (a reader holds at most 13 MiB);
// - a stream's object without the metadata, or of another length, is damaged
//   (KRO_E_ZUB_STREAM_DAMAGED); a missing bucket is KRO_E_ZUB_STORE_MISSING (but for
//   Stat: the answer to a HEAD has no body to tell it from a missing stream);
// - Remove deletes the object after a look that it is there (KROZUBS3StreamRemoval);
// - LocalPath is always empty; AdoptFile uploads the staged file (multipart beyond
//   8 MiB, its metadata known from the start) and removes it only once stored;
// - a stream holds at most 10,000 parts of 8 MiB (78 GiB, S3's limit on parts): a longer
//   one announced at BeginPut or AdoptFile is refused before any byte is sent, one not
//   announced fails at its 10,001st part and is aborted, both STG_E_MEDIUMFULL with a
//   text that gives the limit.
// A process that dies mid-upload leaves its staged object or unfinished upload behind
// (under PREFIX ".tmp/", never under a stream's name); RemoveLeftovers clears them, and
// the store server calls it as it opens the store. That is safe only because a store is
// served by one server at a time: another server's writers at work would lose their
// uploads. (A lifecycle rule of the bucket, expiring ".tmp/" and aborting incomplete
// multipart uploads after a day, clears them too.)
// Failures of the service: 403 STG_E_ACCESSDENIED, 404 STG_E_FILENOTFOUND, 503/500
// KRO_E_ZUB_RETRYABLE (after a few tries of any request but a POST, which also go again
// when the connection drops), a refused connection KRO_E_ZUB_REFUSED, no answer in time
// KRO_E_ZUB_TIMEOUT, anything else E_FAIL; each records a text naming the store, the
// stream and the service's answer (KROThreadError), never a key.
//
// Thread-safe: one backend serves many threads; connections are kept alive and shared.
// Writers, readers and batches hold what they need and outlive the backend.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "KROZUBS3Credentials.h"
#include "KROZUBS3StoreUrl.h"
#include "KROZUBS3Store_export.h"
#include "KROZUBStoreBackend.h"

class KROZUBS3Connection;

// What RemoveLeftovers cleared.
struct KROZUBS3Swept {
  std::uint64_t staged = 0;   // staged objects removed
  std::uint64_t uploads = 0;  // unfinished multipart uploads aborted
  std::uint64_t failed = 0;   // leftovers whose removal the service refused
  bool finished = true;       // false when more were listed than one sweep goes through
};

class KROZUBS3STORE_EXPORT KROZUBS3StoreBackend final : public KROZUBStoreBackend {
 public:
  // A backend of the bucket and prefix of url, signing with credentials. Touches
  // nothing on the network. E_INVALIDARG for a URL of another form; E_OUTOFMEMORY.
  static HRESULT Open(std::string_view url, const KROZUBS3Credentials& credentials,
                      std::unique_ptr<KROZUBStoreBackend>& backend);

  // Removes what writers of the store at url that died mid-upload left: what is under
  // its hidden PREFIX ".tmp/" and its unfinished multipart uploads, begun before
  // begunBefore (by the service's clock), counted in swept; nothing else of the bucket. Lists at
  // most 100 pages of 1000 of each kind (swept.finished tells whether that was all). Call it only
  // where no other process writes to the store. E_INVALIDARG for a URL of another form; a
  // failure of a listing as a request's (see above); E_OUTOFMEMORY.
  static HRESULT RemoveLeftovers(std::string_view url, const KROZUBS3Credentials& credentials,
                                 std::chrono::system_clock::time_point begunBefore,
                                 KROZUBS3Swept& swept);

  using KROZUBStoreBackend::BeginPut;
  HRESULT BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo* expected,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override;
  HRESULT BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch) override;
  HRESULT AdoptFile(const KROUnicodeString& name, const std::string& stagingRoot,
                    std::string_view relativePath, const KROZUBStreamInfo& info) override;
  HRESULT Get(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamReader>& reader) override;
  HRESULT Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) override;
  // Up to 16 HEADs in flight at once, on helper threads joined before it returns.
  HRESULT StatMany(std::span<const KROUnicodeString> names,
                   std::span<KROZUBStatResult> entries) override;
  HRESULT Remove(const KROUnicodeString& name) override;
  KROUnicodeString LocalPath(const KROUnicodeString& name) const override;

 private:
  explicit KROZUBS3StoreBackend(std::shared_ptr<const KROZUBS3Connection> connection);

  const std::shared_ptr<const KROZUBS3Connection> _connection;
};
