// KROZUBS3StreamReader: the reader of one stored stream of an S3 store, pinned to the
// object it opened by its ETag: the bytes come in ranged GETs of up to 1 MiB, each with
// If-Match, so a replaced object fails the read (KRO_E_ZUB_RETRYABLE, "read it again")
// instead of mixing two streams. Fewer bytes than the record's size is damage
// (KRO_E_ZUB_STREAM_DAMAGED). Not thread-safe; holds the connection it needs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KROUnicodeString.h"
#include "KROZUBS3Connection.h"
#include "KROZUBStreamTypes.h"

class KROZUBS3StreamReader final : public KROZUBStreamReader {
 public:
  // The most one GET brings, and so the most a reader holds.
  static constexpr std::size_t kChunkSize = 1024 * 1024;

  // Opens name: a first GET of its first chunk, which also brings the ETag and the
  // record. STG_E_FILENOTFOUND, KRO_E_ZUB_STREAM_DAMAGED (no record, another length),
  // request failures as KROZUBS3Request::Perform; reader null on failure.
  static HRESULT Open(std::shared_ptr<const KROZUBS3Connection> connection,
                      const KROUnicodeString& name, std::unique_ptr<KROZUBStreamReader>& reader);

  HRESULT Read(void* data, std::size_t size, std::size_t* read) override;
  HRESULT Skip(std::uint64_t count) override;
  const KROZUBStreamInfo& Info() const override { return _info; }

 private:
  KROZUBS3StreamReader(std::shared_ptr<const KROZUBS3Connection> connection, KROUnicodeString name);
  // Fetches the chunk at _position (the first one with ETag and record when _etag is
  // empty).
  HRESULT Fetch();

  const std::shared_ptr<const KROZUBS3Connection> _connection;
  const KROUnicodeString _name;
  KROZUBStreamInfo _info;
  std::string _etag;
  std::vector<char> _chunk;
  std::size_t _chunkAt = 0;     // next byte of _chunk to hand over
  std::uint64_t _position = 0;  // stream offset of _chunk's end
  HRESULT _failure = S_OK;
};
