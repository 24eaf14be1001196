// KROZUBStreamCheck: checks the bytes of one stream read from a store, as they pass,
// against the size and MD5 the store recorded for it. The MD5 is only computed when the
// checksum control is on, beside the caller once the stream outgrows one chunk
// (KROMD5Pipeline), so that it overlaps the reads and writes of the copy. Not
// thread-safe; one per stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "KROMD5Pipeline.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBStoreConnection.h"

class KROZUBStreamCheck {
 public:
  // store (the action URL of the store the bytes come from; may be empty) names the
  // store in the words of a failed control.
  KROZUBStreamCheck(const KROUnicodeString& name, const KROZUBStreamInfo& recorded,
                    bool checksumControl, const KROUnicodeString& store = {});

  // Takes the next bytes. KRO_E_ZUB_SIZE_MISMATCH when they go past the recorded size
  // (so a stream that grows cannot run on), a failure of the digest (perhaps of bytes
  // added before) otherwise; error then says why.
  HRESULT Add(const void* data, std::size_t size, std::string& error);
  // At the end of the stream: KRO_E_ZUB_SIZE_MISMATCH when fewer bytes came than
  // recorded; KRO_E_ZUB_STREAM_DAMAGED when the control is on, the store recorded an MD5
  // and the bytes have another one (the stored bytes are not those that were stored).
  HRESULT Finish(std::string& error);

  std::uint64_t Bytes() const { return _bytes; }
  const KROUnicodeString& Name() const { return _name; }

 private:
  KROUnicodeString _name;
  KROUnicodeString _store;
  KROZUBStreamInfo _recorded;
  bool _checksumControl;
  KROMD5Pipeline _md5;
  std::uint64_t _bytes = 0;
};
