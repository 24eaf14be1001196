// KROPLMxStreamRecordService: what is known of the streams of a URL list, in one lookup:
// for each URL, whether its stream exists, the place that holds it, and its size and MD5
// as recorded at check-in, so that a host learns where a stream is and what its bytes
// must be from one question to each store.
#pragma once

#include <cstdint>
#include <vector>

#include "KROListPtrKROVVSUrl.h"
#include "KROMD5.h"
#include "KROProvider_export.h"
#include "KROUnicodeString.h"

struct KROPLMxStreamRecord {
  bool found = false;  // the file exists, or a store holds the stream
  // A vault URL: the store that holds the stream, else the one the catalog assigns it
  // (KROPLMxStoreCatalog); a file URL: "file"; empty when neither can be known.
  KROUnicodeString place;
  bool largeFileStore = false;  // place is a large-file store
  std::uint64_t size = 0;       // when found: the file's size, or the one its store recorded
  // When a store holds the stream: the MD5 it recorded of the bytes (KROZUBStoreService::
  // Stat); DEFAULT_KROMD5 when it recorded none, and always for a file URL (nothing reads
  // the file to know it).
  KROMD5 md5 = KROMD5::DEFAULT_KROMD5;
};

class KROPROVIDER_EXPORT KROPLMxStreamRecordService {
 public:
  // records is replaced by one record per URL, in list order. A vault URL ("zub",
  // "plmx", "largefile") is looked for in its placement store, then in every other
  // store (a large file is kept under an ordinary vault URL in a large-file store),
  // each store asked at most once, all at once (KROPLMxStoredStreams); a file URL is
  // a stat of its path; any other scheme, an invalid catalog, no store of the URL's kind
  // or an empty body give a record not found with an empty place.
  // S_OK when every stream was found; E_FAIL when one was not (every record is still
  // filled); when one was not found because a store that may hold it could not be asked
  // (unreachable, timed out, refused), that store's code instead (KRO_E_ZUB_TIMEOUT, ...),
  // with the reasons of every such store, naming each, recorded for the calling thread
  // (KROThreadError), so that a host can tell "not stored" from "could not ask";
  // E_INVALIDARG (records untouched) for a null URL entry; E_OUTOFMEMORY.
  // Stateless; thread-safe (each call reads the catalog and opens its own connections).
  static HRESULT GetStreamRecords(const KROListPtrKROVVSUrl& urls,
                                  std::vector<KROPLMxStreamRecord>& records);
};
