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
// - a stream removed is gone with its record at once (never a name without its record
//   left behind), the name can be stored again, and a reader that opened it before
//   reads it whole or fails, never a mix (local and memory stores: it reads it whole);
// - nothing partial is ever visible under a name, even after a power loss: a stream's
//   bytes are durable before its name points at them;
// - a failure leaves no partial stream under a name and no leftover of its own;
// - the size and MD5 recorded when a stream is stored are never rewritten from its bytes;
// - a store that is missing (KRO_E_ZUB_STORE_MISSING) is never created by an operation;
// - operations may run concurrently from several threads; one writer or reader is used
//   by one thread at a time. Writers and readers do not depend on the backend object
//   staying alive.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBStore_export.h"
#include "KROZUBStreamTypes.h"

// What describing one name of many found (KROZUBStoreBackend::StatMany).
struct KROZUBStatResult {
  HRESULT result = E_FAIL;
  KROZUBStreamInfo info;  // when result succeeded
};

class KROZUBSTORE_EXPORT KROZUBStoreBackend {
 public:
  virtual ~KROZUBStoreBackend() = default;
  // A writer for a new version of name (writer null on failure), which makes its stream
  // durable and visible on its own Commit. expected, when given, is what the caller
  // announces: the stream's size and, unless KROMD5::DEFAULT_KROMD5, its MD5; a hint
  // that a backend may use to send the bytes straight to their place (an object store's
  // upload under the name, its record given first), and then it refuses at Commit bytes
  // other than announced, leaving nothing. Commit's info is still what is checked.
  virtual HRESULT BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo* expected,
                           std::unique_ptr<KROZUBStreamWriter>& writer) = 0;
  // A writer when nothing is announced.
  HRESULT BeginPut(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamWriter>& writer) {
    return BeginPut(name, nullptr, writer);
  }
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
  // place on success and untouched on failure. E_INVALIDARG for a relative path of another form, a
  // symbolic link on the way, a file that is not a regular file or has other names;
  // STG_E_FILENOTFOUND for a missing root or file.
  virtual HRESULT AdoptFile(const KROUnicodeString& name, const std::string& stagingRoot,
                            std::string_view relativePath, const KROZUBStreamInfo& info) = 0;
  // A reader of the stored stream, whose Info() is what was recorded when it was stored;
  // STG_E_FILENOTFOUND when there is none; KRO_E_ZUB_STREAM_DAMAGED when its bytes are
  // known to be damaged (another length than recorded, no record).
  virtual HRESULT Get(const KROUnicodeString& name,
                      std::unique_ptr<KROZUBStreamReader>& reader) = 0;
  // Size and MD5 recorded when the stream was stored (never taken from its bytes);
  // STG_E_FILENOTFOUND when there is none, KRO_E_ZUB_STREAM_DAMAGED when its record is lost.
  virtual HRESULT Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) = 0;
  // Stat of every name, each into the entry at its place: one name's failure (missing,
  // damaged, not a stream name: E_INVALIDARG) is its entry's result, as Stat gives it,
  // never the call's. S_OK once every entry is filled; E_INVALIDARG (nothing asked) when
  // the spans differ in length; E_OUTOFMEMORY. The texts of the entries' failures are
  // not kept. This one asks Stat name after name; a remote backend asks several at once
  // (bounded). Thread-safe as Stat is.
  virtual HRESULT StatMany(std::span<const KROUnicodeString> names,
                           std::span<KROZUBStatResult> entries);
  // Removes the stream name and its record; durable when it returns. STG_E_FILENOTFOUND
  // (nothing changed) when there is none; a stream known to be damaged is removed all
  // the same.
  virtual HRESULT Remove(const KROUnicodeString& name) = 0;
  // Remove of every name, each outcome into the entry at its place: one name's failure
  // (missing, not a stream name: E_INVALIDARG) is its entry's result, never the call's;
  // every entry that succeeded is durable when it returns. S_OK once every entry is
  // filled; E_INVALIDARG (nothing removed) when the spans differ in length. This one
  // removes name after name; a backend that can make many removals durable at once (one
  // sync) does so. Thread-safe as Remove is.
  virtual HRESULT RemoveMany(std::span<const KROUnicodeString> names,
                             std::span<KROZUBRemoveResult> results);
  // Where the stream is (or would be) kept as a local file; empty when the backend keeps
  // no local files or the name is not valid.
  virtual KROUnicodeString LocalPath(const KROUnicodeString& name) const = 0;
};
