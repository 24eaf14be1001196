// KROZUBS3StoreUrl: where an S3 store keeps its streams, read from its backend URL
// "s3://BUCKET[/PREFIX]?endpoint=URL&region=REGION". Parsed strictly, because the parts
// become request paths: the bucket is 3-63 lower-case letters, digits, "-" and "."; the
// prefix is "/"-separated plain names (letters, digits, "-", ".", "_"; no empty, "." or
// ".." component); endpoint is "http://" or "https://" followed by a host and an optional
// port, nothing else; region is letters, digits and "-". Both parameters must be there,
// once each, and no other; values may be percent-encoded. Stateless.
#pragma once

#include <string>
#include <string_view>

#include "KROTypes.h"
#include "KROZUBS3Store_export.h"

struct KROZUBS3STORE_EXPORT KROZUBS3StoreUrl {
  std::string bucket;
  std::string prefix;    // empty, or ending in "/": prepended to every stream's name
  std::string endpoint;  // "http(s)://host[:port]", without a trailing "/"
  std::string region;

  // S_OK with url filled; E_INVALIDARG (url unchanged) for text of another form;
  // E_OUTOFMEMORY.
  static HRESULT Parse(std::string_view text, KROZUBS3StoreUrl& url);
  // "s3://BUCKET/PREFIX", how failure texts name the store. Throws std::bad_alloc.
  std::string Name() const;
};
