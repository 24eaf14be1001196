// KROZUBS3StreamRemoval: removes one stream's object from an S3 store.
//
// S3 answers a DELETE with 204 whether or not the object was there, so the object is
// looked at first (HEAD): a stream that was not there is STG_E_FILENOTFOUND, as in
// every other store. "Missing" thus means missing when it was looked at: a stream
// removed by someone else between the look and the DELETE reads as removed here.
// Readers that opened the object before are pinned to it by its ETag and fail with
// KRO_E_ZUB_RETRYABLE once it is gone, unless they read it whole at Get (up to 1 MiB).
// Failures as KROZUBS3StoreBackend.h, recorded (KROThreadError). Stateless; thread-safe.
#pragma once

#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROZUBS3Connection;

class KROZUBS3StreamRemoval {
 public:
  // Removes the object of name (a valid stream name) from the store of connection.
  // S_OK, or STG_E_FILENOTFOUND, or a failure of the service; E_OUTOFMEMORY.
  static HRESULT Remove(const KROZUBS3Connection& connection, const KROUnicodeString& name);
};
