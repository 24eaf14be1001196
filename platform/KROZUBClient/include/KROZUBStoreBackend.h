// KROZUBStoreBackend: where a store's bytes live. The front end (KROZUBStoreService)
// owns the rules (tickets, names, checksums); a backend only stores. The local
// directory backend (KROZUBLocalStoreBackend) is the embedded default; an HTTP file
// server or an object store can be added behind the same operations.
//
// Every backend keeps these promises, which the shared contract tests check:
// - names are stream names (letters, digits, "-", ".", "_", not beginning with ".");
//   any other name is refused with E_INVALIDARG before anything is touched;
// - nothing is visible under a name before a successful Commit or AdoptFile (for a
//   writer of a batch: before the batch's Commit), and a stream stored again replaces
//   the old one atomically (a reader sees the old or the new stream whole, never a mix);
// - nothing partial is ever visible under a name, even after a power loss: a stream's
//   bytes are durable before its name points at them;
// - a failure leaves no partial stream under a name and no leftover of its own;
// - the size and MD5 recorded when a stream is stored are never rewritten from its bytes;
// - a store that is missing (KRO_E_ZUB_STORE_MISSING) is never created by an operation;
// - operations may run concurrently from several threads; one writer or reader is used
//   by one thread at a time. Writers and readers do not depend on the backend object
//   staying alive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KROMD5.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

// The store's own codes (KRO_E_ZUB_SIZE_MISMATCH, KRO_E_ZUB_CHECKSUM_MISMATCH,
// KRO_E_ZUB_STREAM_DAMAGED, KRO_E_ZUB_STORE_MISSING) are in KROTypes.h with the others, so
// that one table (KRODescribeResult) gives every code its words.

struct KROZUBStreamInfo {
  std::uint64_t size = 0;
  KROMD5 md5;
};

// Bytes of one new stream, in order. Nothing is visible under the name before Commit.
class KROZUBStreamWriter {
 public:
  virtual ~KROZUBStreamWriter() = default;  // without Commit: discards everything written
  // After a failed Write the writer is spent: later calls give the same failure.
  virtual HRESULT Write(const void* data, std::size_t size) = 0;
  // Makes the stream visible under its name when exactly info.size bytes were written
  // and, unless info.md5 is KROMD5::DEFAULT_KROMD5 (unknown), their MD5 is info.md5;
  // else KRO_E_ZUB_SIZE_MISMATCH / KRO_E_ZUB_CHECKSUM_MISMATCH. stored receives the size
  // and the MD5 the bytes have, computed while they flowed (Commit never reads the
  // stream again) — after a success, and also after KRO_E_ZUB_CHECKSUM_MISMATCH so that
  // the caller can say what came. System failures give STG_E_MEDIUMFULL,
  // STG_E_ACCESSDENIED, STG_E_FILENOTFOUND (the store went away) or E_FAIL. On any
  // failure nothing is visible and the writer is spent — with one exception: when only
  // the last step, making the rename durable, fails, the new stream is visible but might
  // not survive a crash; the failure is still reported so that the caller sends it
  // again (which replaces it).
  //
  // A writer of a batch (KROZUBStoreBatch::BeginPut) only verifies here: S_OK means the
  // stream is complete and right and waits for the batch's Commit, which makes it
  // durable and visible; a failure here means it never will be.
  virtual HRESULT Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) = 0;
  HRESULT Commit(const KROZUBStreamInfo& info) {
    KROZUBStreamInfo stored;
    return Commit(info, stored);
  }
};

// What became of one stream of a batch, in the order the writers were committed.
struct KROZUBBatchResult {
  KROUnicodeString name;
  HRESULT result = S_OK;
  KROZUBStreamInfo info;  // what is stored under name (when result succeeded)
};

// Many new streams made durable and visible in one step: one sync for all of them
// instead of one per stream (a remote backend sends them as one request). Writers of a
// batch verify their stream at their own Commit and hand it to the batch; the batch's
// Commit then makes all their bytes durable at once, and only after that puts each stream
// under its name, then makes the names durable. So the promise stays: nothing partial
// is visible under a name, even after a power loss.
//
// Not thread-safe: one check-in uses a batch from one thread. The batch must outlive the
// writers it hands out, and its backend must outlive it.
class KROZUBStoreBatch {
 public:
  virtual ~KROZUBStoreBatch() = default;  // without Commit: every queued stream is discarded
  // A writer for a new version of name, joined to this batch (writer null on failure);
  // the same errors as KROZUBStoreBackend::BeginPut. STG_E_INVALIDFUNCTION after Commit.
  virtual HRESULT BeginPut(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamWriter>& writer) = 0;
  // Makes the streams whose writers committed durable and visible; results gets one
  // entry per such stream, in commit order. When making the bytes durable fails,
  // nothing of the batch becomes visible and every entry carries that failure. A stream
  // that cannot be put under its name carries its own failure, and the others are
  // unaffected. When only making the names durable fails, the names the batch gave are
  // taken back (a stream it replaced is gone too) and every entry carries the failure:
  // an entry succeeds exactly when its stream is durable under its name, so a
  // check-in's receipt names exactly what the store holds. Returns S_OK when every
  // entry succeeded, else the first failure. Call once; a batch without streams
  // succeeds without touching anything.
  virtual HRESULT Commit(std::vector<KROZUBBatchResult>& results) = 0;
};

class KROZUBStreamReader {
 public:
  virtual ~KROZUBStreamReader() = default;
  // Reads up to size bytes; *read is 0 at the end.
  virtual HRESULT Read(void* data, std::size_t size, std::size_t* read) = 0;
  // Size and MD5 of the stream being read (the one opened, even if it is replaced
  // meanwhile).
  virtual const KROZUBStreamInfo& Info() const = 0;
};

class KROZUBStoreBackend {
 public:
  virtual ~KROZUBStoreBackend() = default;
  // A writer for a new version of name (writer null on failure), which makes its stream
  // durable and visible on its own Commit.
  virtual HRESULT BeginPut(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamWriter>& writer) = 0;
  // A new, empty batch (null on failure). Nothing is touched before its first stream.
  virtual HRESULT BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch) = 0;
  // Takes the file relativePath beneath the folder stagingRoot (the store's server
  // staging root) as the stream name. relativePath is "/"-separated plain names (no
  // empty, "." or ".." component, not absolute) and is followed from the root without
  // ever following a symbolic link, neither a linked folder on the way nor a link as the
  // file, so no file outside the root can be taken. The file must be a regular file with
  // no other name (one link), so that the stream shares its inode with nothing anyone
  // could still write. info.size must be its size (KRO_E_ZUB_SIZE_MISMATCH otherwise);
  // an unknown info.md5 is computed, and the record written. The file is gone from its
  // place on success and untouched on failure. E_INVALIDARG for a relative path of another form, a symbolic
  // link on the way, a file that is not a regular file or has other names;
  // STG_E_FILENOTFOUND for a missing root or file.
  virtual HRESULT AdoptFile(const KROUnicodeString& name, const std::string& stagingRoot,
                            std::string_view relativePath, const KROZUBStreamInfo& info) = 0;
  // A reader of the stored stream, whose Info() is what was recorded when it was stored;
  // STG_E_FILENOTFOUND when there is none; KRO_E_ZUB_STREAM_DAMAGED when its bytes are
  // known to be damaged (another length than recorded, no record).
  virtual HRESULT Get(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamReader>& reader) = 0;
  // Size and MD5 recorded when the stream was stored (never taken from its bytes);
  // STG_E_FILENOTFOUND when there is none, KRO_E_ZUB_STREAM_DAMAGED when its record is lost.
  virtual HRESULT Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) = 0;
  // Where the stream is (or would be) kept as a local file; empty when the backend keeps
  // no local files or the name is not valid.
  virtual KROUnicodeString LocalPath(const KROUnicodeString& name) const = 0;
};
