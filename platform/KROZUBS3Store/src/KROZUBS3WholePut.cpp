/*
 * Builds and performs a single PUT whose Content-MD5 and metadata are both taken from the same
 * record.
 */
#include "KROZUBS3WholePut.h"

#include "KROExceptionResult.h"
#include "KROZUBS3Record.h"
#include "KROZUBS3Request.h"

HRESULT KROZUBS3WholePut::Put(const KROZUBS3Connection& connection, const std::string& key,
                              const void* data, std::size_t size, const KROZUBStreamInfo& record,
                              const char* what, const KROUnicodeString& name) {
  return KROGuard([&]() -> HRESULT {
    KROZUBS3Request request(connection, "PUT", key);
    request.AddHeader(KROZUBS3Record::ContentMd5(record.md5));
    KROZUBS3Record::AddTo(request, record);
    // An empty stream comes this way too, with size 0 and a data pointer that may be null.
    request.SendBytes(data, size);
    KROZUBS3Reply reply;
    return request.Perform(reply, what, name);
  });
}
