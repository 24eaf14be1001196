// KROZUBStoreBackend: where a store's bytes live. The front end (KROZUBStoreService)
// owns the rules (tickets, names, checksums); a backend only stores. The local
// directory backend (KROZUBLocalStoreBackend) is the embedded default; an HTTP file
// server or an object store can be added behind the same operations.
//
// Every backend keeps these promises, which the shared contract tests check:
// - names are stream names (letters, digits, "-", ".", "_", not beginning with ".");
//   any other name is refused with E_INVALIDARG before anything is touched;
// - nothing is visible under a name before a successful Commit or AdoptFile, and a
//   stream stored again replaces the old one atomically (a reader sees the old or the
//   new stream whole, never a mix);
// - a failure leaves no partial stream under a name and no leftover of its own;
// - operations may run concurrently from several threads; one writer or reader is used
//   by one thread at a time. Writers and readers do not depend on the backend object
//   staying alive.
#pragma once

#include <cstdint>
#include <memory>

#include "KROMD5.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

// The bytes of a stream do not add up to the size it is committed with; nothing stored.
constexpr HRESULT KRO_E_ZUB_SIZE_MISMATCH = static_cast<HRESULT>(0x80040201u);
// The MD5 of a stream's bytes is not the one it is committed with; nothing stored.
constexpr HRESULT KRO_E_ZUB_CHECKSUM_MISMATCH = static_cast<HRESULT>(0x80040202u);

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
  // else KRO_E_ZUB_SIZE_MISMATCH / KRO_E_ZUB_CHECKSUM_MISMATCH. System failures give
  // STG_E_MEDIUMFULL, STG_E_ACCESSDENIED, STG_E_FILENOTFOUND (the store went away) or
  // E_FAIL. On any failure nothing is visible and the writer is spent — with one
  // exception: when only the last step, making the rename durable, fails, the new stream
  // is visible but might not survive a crash; the failure is still reported so that the
  // caller sends it again (which replaces it). The MD5 is computed while the bytes flow,
  // so Commit never reads the stream again.
  virtual HRESULT Commit(const KROZUBStreamInfo& info) = 0;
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
  // A writer for a new version of name (writer null on failure).
  virtual HRESULT BeginPut(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamWriter>& writer) = 0;
  // Takes the regular file at path as the stream name; info.size must be its size
  // (KRO_E_ZUB_SIZE_MISMATCH otherwise); an unknown info.md5 is computed. The file is
  // gone from path on success and untouched on failure. E_INVALIDARG for a path that is
  // not a regular file (a symbolic link included).
  virtual HRESULT AdoptFile(const KROUnicodeString& name, const KROUnicodeString& path,
                            const KROZUBStreamInfo& info) = 0;
  // A reader of the stored stream; STG_E_FILENOTFOUND when there is none.
  virtual HRESULT Get(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamReader>& reader) = 0;
  // Size and MD5 of the stored stream; STG_E_FILENOTFOUND when there is none.
  virtual HRESULT Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) = 0;
  // Where the stream is (or would be) kept as a local file; empty when the backend keeps
  // no local files or the name is not valid.
  virtual KROUnicodeString LocalPath(const KROUnicodeString& name) const = 0;
};
