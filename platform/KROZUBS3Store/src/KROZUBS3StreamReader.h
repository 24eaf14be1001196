// KROZUBS3StreamReader: the reader of one stored stream of an S3 store, pinned to the
// object it opened by its ETag. Open's GET brings the first kFirstSize bytes (a whole
// short stream) with the ETag and the record; the rest comes in ranged GETs with
// If-Match, fetched ahead on helper threads from the first read that needs them
// (KROZUBS3ReadAhead, which bounds what is held), so a replaced object fails the read
// (KRO_E_ZUB_RETRYABLE, "read it again") instead of mixing two streams. Fewer bytes than
// the record's size is damage (KRO_E_ZUB_STREAM_DAMAGED). Not thread-safe; holds the
// connection it needs; its end waits for the GETs it has in flight.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KROUnicodeString.h"
#include "KROZUBS3Connection.h"
#include "KROZUBS3ReadAhead.h"
#include "KROZUBStreamTypes.h"

class KROZUBS3StreamReader final : public KROZUBStreamReader {
 public:
  // What Open's GET brings at most.
  static constexpr std::size_t kFirstSize = 1024 * 1024;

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
  // The first chunk, with the ETag and the record.
  HRESULT FetchFirst();
  // The next chunk, from the blocks fetched ahead (started at _position when none are).
  HRESULT FetchNext();

  const std::shared_ptr<const KROZUBS3Connection> _connection;
  const KROUnicodeString _name;
  KROZUBStreamInfo _info;
  std::string _etag;
  std::vector<char> _chunk;
  std::size_t _chunkAt = 0;     // next byte of _chunk to hand over
  std::uint64_t _position = 0;  // stream offset of _chunk's end
  std::unique_ptr<KROZUBS3ReadAhead> _ahead;
  HRESULT _failure = S_OK;
};
