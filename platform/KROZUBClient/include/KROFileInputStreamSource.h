// KROFileInputStreamSource: a check-in's streams read from local files.
//
// Stream i (0-based) is the file at path i; the server stores it under the file's name
// (_getFileName). No correlation identifier and no checksum are known in advance. Files
// are only examined when the client asks for them, so a file removed after
// construction is reported by the operation that needs it. Used from one thread at a
// time; takes no locks.
#pragma once

#include <cstdint>
#include <vector>

#include "KROInputStreamSource.h"
#include "KROListValKROUnicodeString.h"
#include "KROZUBClient_export.h"

class KROZUBCLIENT_EXPORT KROFileInputStreamSource : public KROInputStreamSource {
 public:
  // Copies the paths (throws std::bad_alloc only when that copy cannot be made).
  explicit KROFileInputStreamSource(const KROListValKROUnicodeString& paths);

  // A lock bytes (not opened; the caller owns its reference) on the next file, which
  // becomes the current stream. E_FAIL when every stream was handed out; the creation's
  // code otherwise (oStream null on failure).
  HRESULT getNextStream(KROILockBytes2*& oStream) override;
  // S_FALSE with oID untouched: local files have no server record.
  HRESULT getStreamCorelationID(int iIndex, KROUnicodeString& oID) override;
  // Assigns the file name of stream i (_getFileName). E_INVALIDARG for an index out of
  // range or a path without a usable name (oName untouched).
  HRESULT getStreamName(int iIndex, KROUnicodeString& oName) override;
  bool hasNextStream() override;
  // S_FALSE with oChecksum emptied: the digest is not known before reading.
  HRESULT getStreamChecksum(int iIndex, KROUnicodeString& oChecksum) override;
  // The sum of the files' sizes; the first failing file's code (STG_E_FILENOTFOUND for
  // a missing one) with oCount untouched.
  HRESULT getISSBytesCount(std::int64_t& oCount) override;
  int getStreamCount() override;
  // The size of the current file; E_FAIL before the first getNextStream; the file's
  // code when it cannot be examined (oSize untouched on failure).
  HRESULT getStreamSize(std::int64_t& oSize) override;
  // Starts again at the first file. S_OK.
  HRESULT reset() override;
  // false: local files need no share-deny mode.
  bool keepShareDeny() override;

  // The file name in a path: what follows the last "\" or "/". Assigns name and returns
  // S_OK; E_INVALIDARG (name untouched) when there is no name that a directory could
  // hold as one entry: empty, "." or "..", longer than 255 bytes, or holding a NUL.
  // E_OUTOFMEMORY. Stateless; safe on any thread.
  static HRESULT _getFileName(const KROUnicodeString& path, KROUnicodeString& name);

 private:
  std::vector<KROUnicodeString> _paths;
  // Position of the next stream getNextStream hands out.
  std::size_t _next = 0;
};
