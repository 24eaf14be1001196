/*
 * Stages a stream under a random hidden key and has the service copy it to its final name. The
 * constructor only chooses the key; the bytes are stored under it by whoever holds this object,
 * and that must be done before Publish, which names the key as the copy's source. The destructor
 * deletes the key, so the object has to live until Publish returns.
 */
#include "KROZUBS3StagedObject.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "KROExceptionResult.h"
#include "KROHex.h"
#include "KROZUBS3MultipartUpload.h"
#include "KROZUBS3Record.h"
#include "KROZUBS3Request.h"
#include "KROZUBS3Xml.h"
#include "KROZUBStoreFailure.h"

KROZUBS3StagedObject::KROZUBS3StagedObject(std::shared_ptr<const KROZUBS3Connection> connection,
                                           KROUnicodeString name)
    : _connection(std::move(connection)), _name(std::move(name)) {
  unsigned char random[16];
  if (RAND_bytes(random, sizeof random) != 1) throw std::runtime_error("no random bytes");
  _key = KeyPrefix(*_connection) + KROHex::Encode(random, sizeof random, KROHexCase::Lower);
}

// The result of the request is ignored, so a removal that fails leaves the hidden copy in the
// store.
KROZUBS3StagedObject::~KROZUBS3StagedObject() {
  // Deleting a key never stored is harmless (S3 answers 204 either way).
  KROGuardQuietly([&] {
    KROZUBS3Request request(*_connection, "DELETE", _key);
    KROZUBS3Reply reply;
    request.Perform(reply, "Removing the staged copy of", _name);
  });
}

std::string KROZUBS3StagedObject::KeyPrefix(const KROZUBS3Connection& connection) {
  return connection.KeyOf(".tmp/");
}

HRESULT KROZUBS3StagedObject::Publish(const KROZUBStreamInfo& record, std::uint64_t copyLimit) {
  return KROGuard([&]() -> HRESULT {
    const std::string key = _connection->KeyOf(_name.str());
    // A limit of 0 would never advance the loop below, so it selects the single copy instead.
    if (record.size > copyLimit && copyLimit > 0) {
      KROZUBS3MultipartUpload upload(_connection, key, _name);
      HRESULT hr = upload.Begin(&record);
      for (std::uint64_t at = 0; SUCCEEDED(hr) && at < record.size; at += copyLimit) {
        // Both ends of the range are inclusive: 12 bytes with a limit of 5 are copied as 0-4, 5-9
        // and 10-11.
        hr = upload.CopyPart(_key, at, std::min(record.size, at + copyLimit) - 1);
      }
      return SUCCEEDED(hr) ? upload.Complete() : hr;
    }
    KROZUBS3Request request(*_connection, "PUT", key);
    request.AddHeader("x-amz-copy-source: /" + _connection->Url().bucket + "/" + _key);
    // Without REPLACE the service would keep the source's metadata and ignore the record added
    // next.
    request.AddHeader("x-amz-metadata-directive: REPLACE");
    KROZUBS3Record::AddTo(request, record);
    request.SendBytes("", 0);
    KROZUBS3Reply reply;
    const HRESULT hr = request.Perform(reply, "Storing", _name);
    if (FAILED(hr)) return hr;
    // A copy may answer 200 and report its failure in the body.
    if (reply.text.find("<Error>") != std::string::npos) {
      // Perform saw a 2xx answer and returned S_OK, so this failure has to be recorded here.
      return KROZUBStoreFailure::Record(E_FAIL, "Storing", _name, _connection->StoreName(),
                                        "S3 reported " + KROZUBS3Xml::First(reply.text, "Code"));
    }
    return S_OK;
  });
}
