// KROZUBS3WholePut: a stream's bytes put as one object in one request, with its record
// as metadata and its MD5 as Content-MD5, so that the service refuses damaged bytes and
// the object appears whole with its record or not at all. Stateless.
#pragma once

#include <cstddef>
#include <string>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBS3Connection.h"
#include "KROZUBStreamTypes.h"

class KROZUBS3WholePut {
 public:
  // Puts size bytes at data under key; record.md5 must be their MD5. what and name word
  // a failure's text. Request failures as KROZUBS3Request::Perform (a wrong MD5:
  // KRO_E_ZUB_CHECKSUM_MISMATCH); E_OUTOFMEMORY.
  static HRESULT Put(const KROZUBS3Connection& connection, const std::string& key, const void* data,
                     std::size_t size, const KROZUBStreamInfo& record, const char* what,
                     const KROUnicodeString& name);
};
