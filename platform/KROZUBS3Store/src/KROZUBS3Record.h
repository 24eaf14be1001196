// KROZUBS3Record: how a stream's record (the size and MD5 it had when stored) travels
// with its object, as metadata headers written with the object ("x-amz-meta-size",
// "x-amz-meta-md5": decimal, lower-case hex), and how a part's MD5 is announced
// ("Content-MD5", base64). Stateless.
#pragma once

#include <string>

#include "KROZUBS3Reply.h"
#include "KROZUBS3Request.h"
#include "KROZUBStreamTypes.h"

class KROZUBS3Record {
 public:
  // Adds the record's metadata headers to request. Throws std::bad_alloc.
  static void AddTo(KROZUBS3Request& request, const KROZUBStreamInfo& info);
  // The record an answer carries; false when it has none or a broken one.
  static bool From(const KROZUBS3Reply& reply, KROZUBStreamInfo& info);
  // The "Content-MD5: ..." header line of digest. Throws std::bad_alloc.
  static std::string ContentMd5(const KROMD5& digest);
};
