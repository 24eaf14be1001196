// KROZUBS3MultipartUpload: one multipart upload of an S3 object: started with the
// object's metadata, fed part by part (each at least 5 MiB but the last, with its
// Content-MD5), and completed, which makes the object appear whole. An upload neither
// completed nor given up is aborted when the object goes (a failure then is only
// recorded by the service's own lifecycle rules), so no parts stay behind. Not
// thread-safe; holds the connection it needs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KROUnicodeString.h"
#include "KROZUBS3Connection.h"
#include "KROZUBStreamTypes.h"

class KROZUBS3MultipartUpload {
 public:
  // name: the stream, for failure texts. Throws std::bad_alloc.
  KROZUBS3MultipartUpload(std::shared_ptr<const KROZUBS3Connection> connection, std::string key,
                          KROUnicodeString name);
  ~KROZUBS3MultipartUpload();
  KROZUBS3MultipartUpload(const KROZUBS3MultipartUpload&) = delete;
  KROZUBS3MultipartUpload& operator=(const KROZUBS3MultipartUpload&) = delete;

  // Starts the upload, with the record's metadata when record is given. Request
  // failures as KROZUBS3Request::Perform; E_FAIL for an answer without an upload id.
  HRESULT Begin(const KROZUBStreamInfo* record);
  // Sends size bytes at data as the next part, with their MD5 for the service to check.
  // Request failures as KROZUBS3Request::Perform.
  HRESULT SendPart(const char* data, std::size_t size);
  // Makes the object appear whole. Request failures as KROZUBS3Request::Perform, also
  // for an error the service reports in a 200 answer.
  HRESULT Complete();
  // Gives the upload up now (nothing when it was never begun or is complete); failures
  // are recorded, not returned, since nothing can be done about them.
  void Abort() noexcept;

 private:
  const std::shared_ptr<const KROZUBS3Connection> _connection;
  const std::string _key;
  const KROUnicodeString _name;
  std::string _uploadId;  // empty: not begun, or over
  std::vector<std::string> _etags;
};
