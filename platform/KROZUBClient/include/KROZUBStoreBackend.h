// KROZUBStoreBackend: where a store's bytes live. The front end (KROZUBStoreService)
// owns the rules (tickets, names, checksums); a backend only stores. The local
// directory backend (KROZUBLocalStoreBackend) is the embedded default; an HTTP file
// server or an object store can be added behind the same operations.
#pragma once

#include <cstdint>
#include <memory>

#include "KROMD5.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

struct KROZUBStreamInfo {
  std::uint64_t size = 0;
  KROMD5 md5;
};

// Bytes of one new stream, in order. Nothing is visible under the name before Commit.
class KROZUBStreamWriter {
 public:
  virtual ~KROZUBStreamWriter() = default;  // without Commit: discards everything written
  virtual HRESULT Write(const void* data, std::size_t size) = 0;
  // Makes the stream visible under its name; STG_E_WRITEFAULT-like codes on failure
  // (then nothing is visible). The MD5 is computed while the bytes flow.
  virtual HRESULT Commit(const KROZUBStreamInfo& info) = 0;
};

class KROZUBStreamReader {
 public:
  virtual ~KROZUBStreamReader() = default;
  // Reads up to size bytes; *read is 0 at the end.
  virtual HRESULT Read(void* data, std::size_t size, std::size_t* read) = 0;
  virtual const KROZUBStreamInfo& Info() const = 0;
};

class KROZUBStoreBackend {
 public:
  virtual ~KROZUBStoreBackend() = default;
  virtual HRESULT BeginPut(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamWriter>& writer) = 0;
  virtual HRESULT AdoptFile(const KROUnicodeString& name, const KROUnicodeString& path,
                            const KROZUBStreamInfo& info) = 0;
  virtual HRESULT Get(const KROUnicodeString& name, std::unique_ptr<KROZUBStreamReader>& reader) = 0;
  virtual HRESULT Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) = 0;
  virtual KROUnicodeString LocalPath(const KROUnicodeString& name) const = 0;
};
