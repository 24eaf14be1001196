/*
 * Drives one S3 multipart upload from its start to its completion or abort. Begin obtains the
 * upload id that the later requests carry; SendPart and CopyPart then reserve the next part number
 * through TakePart and store the part's ETag in its slot, and Complete sends the list of ETags in
 * part order. Sent parts run on threads that share _etags and the first failure under _lock, so a
 * failure shows up at a later call or in Complete. A non-empty _uploadId marks an upload still
 * open, which the destructor gives up through Abort.
 */
#include "KROZUBS3MultipartUpload.h"

#include <utility>

#include "KROExceptionResult.h"
#include "KROMD5Builder.h"
#include "KROThreadError.h"
#include "KROZUBS3Record.h"
#include "KROZUBS3Request.h"
#include "KROZUBS3Xml.h"
#include "KROZUBStoreFailure.h"

KROZUBS3MultipartUpload::KROZUBS3MultipartUpload(
    std::shared_ptr<const KROZUBS3Connection> connection, std::string key, KROUnicodeString name)
    : _connection(std::move(connection)), _key(std::move(key)), _name(std::move(name)) {}

// Abort also joins the part threads: they use this object, and destroying a std::thread that is
// still joinable ends the process.
KROZUBS3MultipartUpload::~KROZUBS3MultipartUpload() { Abort(); }

HRESULT KROZUBS3MultipartUpload::Begin(const KROZUBStreamInfo* record) {
  return KROGuard([&]() -> HRESULT {
    KROZUBS3Request request(*_connection, "POST", _key, "uploads=");
    if (record != nullptr) KROZUBS3Record::AddTo(request, *record);
    KROZUBS3Reply reply;
    HRESULT hr = request.Perform(reply, "Starting the upload of", _name);
    if (FAILED(hr)) return hr;
    _uploadId = KROZUBS3Xml::First(reply.text, "UploadId");
    // An empty id would also read as "not begun" everywhere else, so it must not pass as success.
    if (_uploadId.empty()) {
      return KROZUBStoreFailure::Record(E_FAIL, "Starting the upload of", _name,
                                        _connection->StoreName(), "S3 gave no upload id");
    }
    return S_OK;
  });
}

HRESULT KROZUBS3MultipartUpload::CheckLength(const char* what, const KROUnicodeString& name,
                                             const KROUnicodeString& store, std::uint64_t size) {
  // The limit itself still fits: 10000 parts of 8388608 bytes are 83886080000 bytes, and one byte
  // more is refused.
  if (size <= kMostBytes) return S_OK;
  return KROZUBStoreFailure::Record(
      STG_E_MEDIUMFULL, what, name, store,
      "longer than the " + std::to_string(kMostBytes) + " bytes this store takes (an S3 object " +
          "holds at most " + std::to_string(kMostParts) + " parts of 8 MiB)");
}

// Reserves a slot in _etags in the order of the calls, which fixes the part's number before its
// bytes are on the way. The lock is needed even though only one thread calls this, because growing
// the vector may move the entries that part threads write to.
HRESULT KROZUBS3MultipartUpload::TakePart(std::size_t& index) {
  const std::lock_guard<std::mutex> hold(_lock);
  if (FAILED(_failure)) return KROThreadError::Set(_failure, _failureText);
  // One byte over the limit makes CheckLength record its usual text for a store that is full.
  if (_etags.size() == kMostParts)
    return CheckLength("Storing", _name, _connection->StoreName(), kMostBytes + 1);
  index = _etags.size();
  _etags.emplace_back();
  return S_OK;
}

HRESULT KROZUBS3MultipartUpload::SendPart(std::vector<char> part) {
  return KROGuard([&]() -> HRESULT {
    // Joins the oldest thread, even when a newer one is done already: with two in flight, the
    // third part waits for the first. This comes before TakePart so that a failure of the joined
    // part is seen there and the new part is not sent.
    if (_inFlight.size() == kPartsInFlight) {
      _inFlight.front().join();
      _inFlight.pop_front();
    }
    std::size_t index = 0;
    if (const HRESULT taken = TakePart(index); FAILED(taken)) return taken;
    // The bytes move into the thread's own closure and so live as long as the request that reads
    // them. The guard keeps exceptions inside, since one leaving a thread function would end the
    // process.
    _inFlight.emplace_back(
        [this, index, bytes = std::move(part)] { KROGuardQuietly([&] { Send(index, bytes); }); });
    return S_OK;
  });
}

void KROZUBS3MultipartUpload::Send(std::size_t index, const std::vector<char>& part) {
  // S3 numbers parts from 1, so index 0 is part 1.
  const std::string number = std::to_string(index + 1);
  const HRESULT hr = KROGuard([&]() -> HRESULT {
    KROMD5Builder builder;
    KROMD5 digest;
    HRESULT result = builder.Update(part.data(), part.size());
    if (SUCCEEDED(result)) result = builder.Finish(digest);
    if (FAILED(result)) return result;
    KROZUBS3Request request(
        *_connection, "PUT", _key,
        "partNumber=" + number + "&uploadId=" + KROZUBS3Request::QueryValue(_uploadId));
    request.AddHeader(KROZUBS3Record::ContentMd5(digest));
    request.SendBytes(part.data(), part.size());
    KROZUBS3Reply reply;
    result = request.Perform(reply, "Sending a part of", _name);
    if (FAILED(result)) return result;
    const std::string etag = reply.Header("etag");
    if (etag.empty()) {
      return KROZUBStoreFailure::Record(E_FAIL, "Sending a part of", _name,
                                        _connection->StoreName(),
                                        "S3 gave no ETag for part " + number);
    }
    // Locked only after the request is over, so that parts really travel side by side.
    const std::lock_guard<std::mutex> hold(_lock);
    _etags[index] = etag;
    return S_OK;
  });
  if (SUCCEEDED(hr)) return;
  const std::lock_guard<std::mutex> hold(_lock);
  // Only the first failure is kept; later ones are often just its consequences.
  if (SUCCEEDED(_failure)) {
    _failure = hr;
    // The recorded error belongs to the thread that met it, so its text is copied here for
    // TakePart or WaitForParts to set again on the caller's thread. The code is compared first, so
    // that the text of some other error is not taken for this one's.
    _failureText = KROThreadError::Code() == hr ? KROThreadError::Text() : KROUnicodeString();
  }
}

HRESULT KROZUBS3MultipartUpload::CopyPart(const std::string& sourceKey, std::uint64_t first,
                                          std::uint64_t last) {
  return KROGuard([&]() -> HRESULT {
    std::size_t index = 0;
    if (const HRESULT taken = TakePart(index); FAILED(taken)) return taken;
    const std::string number = std::to_string(index + 1);
    KROZUBS3Request request(
        *_connection, "PUT", _key,
        "partNumber=" + number + "&uploadId=" + KROZUBS3Request::QueryValue(_uploadId));
    request.AddHeader("x-amz-copy-source: /" + _connection->Url().bucket + "/" + sourceKey);
    // Both ends are included: first 0 and last 8388607 copy 8 MiB.
    request.AddHeader("x-amz-copy-source-range: bytes=" + std::to_string(first) + "-" +
                      std::to_string(last));
    // The bytes come from the source object, so this PUT has an empty body.
    request.SendBytes("", 0);
    request.SignHere();  // libcurl signs these two copy headers in the wrong order
    KROZUBS3Reply reply;
    HRESULT hr = request.Perform(reply, "Copying a part of", _name);
    // A copy may answer 200 and report its failure in the body; the ETag is in the body.
    if (SUCCEEDED(hr) && reply.text.find("<Error>") != std::string::npos) {
      hr = KROZUBStoreFailure::Record(E_FAIL, "Copying a part of", _name, _connection->StoreName(),
                                      "S3 reported " + KROZUBS3Xml::First(reply.text, "Code"));
    }
    const std::string etag = SUCCEEDED(hr) ? KROZUBS3Xml::First(reply.text, "ETag") : "";
    if (SUCCEEDED(hr) && etag.empty()) {
      hr = KROZUBStoreFailure::Record(E_FAIL, "Copying a part of", _name, _connection->StoreName(),
                                      "S3 gave no ETag for part " + number);
    }
    const std::lock_guard<std::mutex> hold(_lock);
    if (FAILED(hr)) {
      if (SUCCEEDED(_failure)) {
        _failure = hr;
        _failureText = KROThreadError::Code() == hr ? KROThreadError::Text() : KROUnicodeString();
      }
      return hr;
    }
    _etags[index] = etag;
    return S_OK;
  });
}

HRESULT KROZUBS3MultipartUpload::WaitForParts() {
  for (std::thread& thread : _inFlight) thread.join();
  // Cleared so that a further call, such as Abort after Complete, does not join the same threads
  // again.
  _inFlight.clear();
  const std::lock_guard<std::mutex> hold(_lock);
  return FAILED(_failure) ? KROThreadError::Set(_failure, _failureText) : S_OK;
}

HRESULT KROZUBS3MultipartUpload::Complete() {
  return KROGuard([&]() -> HRESULT {
    const HRESULT parts = WaitForParts();
    if (FAILED(parts)) return parts;
    std::string document = "<CompleteMultipartUpload>";
    // S3 wants the parts in ascending order of number, which is the order of the slots.
    for (std::size_t i = 0; i < _etags.size(); ++i) {
      document += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" +
                  KROZUBS3Xml::Escape(_etags[i]) + "</ETag></Part>";
    }
    document += "</CompleteMultipartUpload>";
    KROZUBS3Request request(*_connection, "POST", _key,
                            "uploadId=" + KROZUBS3Request::QueryValue(_uploadId));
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
    // Cleared only on success: after a failed completion the id stays, and Abort can still give
    // the upload up.
    _uploadId.clear();
    return S_OK;
  });
}

void KROZUBS3MultipartUpload::Abort() noexcept {
  // A part still on its way could land after the abort and stay: wait for them first.
  KROGuardQuietly([&] { WaitForParts(); });
  // Nothing to give up: the upload was not begun, was completed or was already aborted.
  if (_uploadId.empty()) return;
  KROGuardQuietly([&] {
    KROZUBS3Request request(*_connection, "DELETE", _key,
                            "uploadId=" + KROZUBS3Request::QueryValue(_uploadId));
    KROZUBS3Reply reply;
    request.Perform(reply, "Giving up the upload of", _name);
  });
  // Cleared even when the DELETE failed, so the destructor does not send it a second time after an
  // explicit Abort.
  _uploadId.clear();
}
