#include "KROZUBS3MultipartUpload.h"

#include <utility>

#include "KROExceptionResult.h"
#include "KROMD5Builder.h"
#include "KROZUBS3Record.h"
#include "KROZUBS3Request.h"
#include "KROZUBS3Xml.h"
#include "KROZUBStoreFailure.h"

namespace {
// A query value as the signature's canonical query spells it (RFC 3986 unreserved kept).
std::string QueryValue(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      encoded.push_back(c);
    } else {
      encoded += {'%', kDigits[byte >> 4], kDigits[byte & 15]};
    }
  }
  return encoded;
}
}  // namespace

KROZUBS3MultipartUpload::KROZUBS3MultipartUpload(
    std::shared_ptr<const KROZUBS3Connection> connection, std::string key, KROUnicodeString name)
    : _connection(std::move(connection)), _key(std::move(key)), _name(std::move(name)) {}

KROZUBS3MultipartUpload::~KROZUBS3MultipartUpload() { Abort(); }

HRESULT KROZUBS3MultipartUpload::Begin(const KROZUBStreamInfo* record) {
  return KROGuard([&]() -> HRESULT {
    KROZUBS3Request request(*_connection, "POST", _key, "uploads=");
    if (record != nullptr) KROZUBS3Record::AddTo(request, *record);
    KROZUBS3Reply reply;
    HRESULT hr = request.Perform(reply, "Starting the upload of", _name);
    if (FAILED(hr)) return hr;
    _uploadId = KROZUBS3Xml::First(reply.text, "UploadId");
    if (_uploadId.empty()) {
      return KROZUBStoreFailure::Record(E_FAIL, "Starting the upload of", _name,
                                        _connection->StoreName(), "S3 gave no upload id");
    }
    return S_OK;
  });
}

HRESULT KROZUBS3MultipartUpload::SendPart(const char* data, std::size_t size) {
  return KROGuard([&]() -> HRESULT {
    KROMD5Builder builder;
    KROMD5 digest;
    HRESULT hr = builder.Update(data, size);
    if (SUCCEEDED(hr)) hr = builder.Finish(digest);
    if (FAILED(hr)) return hr;
    const std::string number = std::to_string(_etags.size() + 1);
    KROZUBS3Request request(*_connection, "PUT", _key,
                            "partNumber=" + number + "&uploadId=" + QueryValue(_uploadId));
    request.AddHeader(KROZUBS3Record::ContentMd5(digest));
    request.SendBytes(data, size);
    KROZUBS3Reply reply;
    hr = request.Perform(reply, "Sending a part of", _name);
    if (FAILED(hr)) return hr;
    const std::string etag = reply.Header("etag");
    if (etag.empty()) {
      return KROZUBStoreFailure::Record(E_FAIL, "Sending a part of", _name,
                                        _connection->StoreName(),
                                        "S3 gave no ETag for part " + number);
    }
    _etags.push_back(etag);
    return S_OK;
  });
}

HRESULT KROZUBS3MultipartUpload::Complete() {
  return KROGuard([&]() -> HRESULT {
    std::string document = "<CompleteMultipartUpload>";
    for (std::size_t i = 0; i < _etags.size(); ++i) {
      document += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" +
                  KROZUBS3Xml::Escape(_etags[i]) + "</ETag></Part>";
    }
    document += "</CompleteMultipartUpload>";
    KROZUBS3Request request(*_connection, "POST", _key, "uploadId=" + QueryValue(_uploadId));
    request.AddHeader("Content-Type: application/xml");
    request.SendBytes(document.data(), document.size());
    KROZUBS3Reply reply;
    const HRESULT hr = request.Perform(reply, "Completing the upload of", _name);
    if (FAILED(hr)) return hr;
    // The service may answer 200 and report a failure in the body, after a long wait.
    if (reply.text.find("<Error>") != std::string::npos) {
      return KROZUBStoreFailure::Record(E_FAIL, "Completing the upload of", _name,
                                        _connection->StoreName(),
                                        "S3 reported " + KROZUBS3Xml::First(reply.text, "Code"));
    }
    _uploadId.clear();
    return S_OK;
  });
}

void KROZUBS3MultipartUpload::Abort() noexcept {
  if (_uploadId.empty()) return;
  KROGuardQuietly([&] {
    KROZUBS3Request request(*_connection, "DELETE", _key, "uploadId=" + QueryValue(_uploadId));
    KROZUBS3Reply reply;
    request.Perform(reply, "Giving up the upload of", _name);
  });
  _uploadId.clear();
}
