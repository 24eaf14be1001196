// KROZUBStreamTypes: the values and the stream interfaces a store and its clients share:
// the recorded size and MD5 of a stream (KROZUBStreamInfo), how its bytes travel
// (KROZUBTransferEncoding), a writer of a new stream (KROZUBStreamWriter), a batch of new
// streams made durable at once (KROZUBStoreBatch, with one KROZUBBatchResult per stream),
// a reader of a stored one (KROZUBStreamReader) and the reader of an open file
// (KROZUBFileStreamReader). The promises every store keeps are in KROZUBStoreBackend.h.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "KROFileDescriptor.h"
#include "KROMD5.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBStore_export.h"

// The store's own codes (KRO_E_ZUB_SIZE_MISMATCH, KRO_E_ZUB_CHECKSUM_MISMATCH,
// KRO_E_ZUB_STREAM_DAMAGED, KRO_E_ZUB_STORE_MISSING) are in KROTypes.h with the others, so
// that one table (KRODescribeResult) gives every code its words.

struct KROZUBStreamInfo {
  std::uint64_t size = 0;
  KROMD5 md5;
};

// How the bytes handed to a store's writer travel: as they are, or deflated (zlib) and
// inflated by the store, which keeps the original bytes (as an HTTP server decodes a
// request's Content-Encoding).
enum class KROZUBTransferEncoding { Identity, Deflate };

// Bytes of one new stream, in order. Nothing is visible under the name before Commit.
class KROZUBSTORE_EXPORT KROZUBStreamWriter {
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
// What removing one name of many did (KROZUBStoreBackend::RemoveMany,
// KROZUBStoreConnection::RemoveMany): result as
// Remove gives it; text, filled by the store service, its words on failure (never a ticket).
struct KROZUBRemoveResult {
  HRESULT result = E_FAIL;
  KROUnicodeString text;
};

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
class KROZUBSTORE_EXPORT KROZUBStoreBatch {
 public:
  virtual ~KROZUBStoreBatch() = default;  // without Commit: every queued stream is discarded
  // A writer for a new version of name, joined to this batch (writer null on failure);
  // expected and the errors as KROZUBStoreBackend::BeginPut. STG_E_INVALIDFUNCTION after
  // Commit.
  virtual HRESULT BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo* expected,
                           std::unique_ptr<KROZUBStreamWriter>& writer) = 0;
  // A writer when nothing is announced.
  HRESULT BeginPut(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamWriter>& writer) {
    return BeginPut(name, nullptr, writer);
  }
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

class KROZUBSTORE_EXPORT KROZUBStreamReader {
 public:
  virtual ~KROZUBStreamReader() = default;
  // Reads up to size bytes; *read is 0 at the end.
  virtual HRESULT Read(void* data, std::size_t size, std::size_t* read) = 0;
  // Passes over the next count bytes as reading them would (by default it reads them in
  // chunks; readers that can seek override it), so that a range starting far in needs
  // no copy. Skipping past the end leaves the reader at the end. Fails as Read does.
  virtual HRESULT Skip(std::uint64_t count);
  // Size and MD5 of the stream being read (the one opened, even if it is replaced
  // meanwhile).
  virtual const KROZUBStreamInfo& Info() const = 0;
};

// Reads a stream from a descriptor opened on its file (a stream of the local store, or a
// file the client made), from the descriptor's offset to the end, so a concurrent
// replacement of the file by name does not change what is read. Info() is what the caller
// gave; Read fails with E_INVALIDARG for a null read or a null buffer of a nonzero size,
// else as KROFileDescriptor::Read. The reader owns the descriptor. Not thread-safe.
class KROZUBSTORE_EXPORT KROZUBFileStreamReader final : public KROZUBStreamReader {
 public:
  KROZUBFileStreamReader(KROFileDescriptor file, const KROZUBStreamInfo& info)
      : _file(std::move(file)), _info(info) {}

  HRESULT Read(void* data, std::size_t size, std::size_t* read) override;
  // Moves the descriptor's offset; E_INVALIDARG when count is beyond what an offset holds.
  HRESULT Skip(std::uint64_t count) override;
  const KROZUBStreamInfo& Info() const override { return _info; }

 private:
  KROFileDescriptor _file;
  KROZUBStreamInfo _info;
};
