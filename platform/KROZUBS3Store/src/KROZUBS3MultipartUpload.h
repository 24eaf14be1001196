// KROZUBS3MultipartUpload: one multipart upload of an S3 object: started with the
// object's metadata, fed part by part (each at least 5 MiB but the last: bytes sent with
// their Content-MD5, or a range of another object copied by the service), and completed,
// which makes the object appear whole. Sent parts go out on threads of their own, up to
// kPartsInFlight at once (each on its own connection), while the caller gathers the next;
// a part waits for the oldest to finish beyond that, so an upload holds at most
// kPartsInFlight parts. An upload neither completed nor given up is aborted when the
// object goes, after its parts in flight, so no parts stay behind (what a failing abort
// leaves, the store server's sweep at start or the bucket's lifecycle rules clear). Used
// from one thread at a time; holds the connection it needs.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
  static constexpr std::size_t kPartsInFlight = 2;
  // The most parts an S3 object may have, and so the longest stream its 8 MiB parts
  // make (78 GiB).
  static constexpr std::size_t kMostParts = 10000;
  static constexpr std::uint64_t kPartSize = 8 * 1024 * 1024;
  static constexpr std::uint64_t kMostBytes = kPartSize * kMostParts;
  // S_OK when a stream of size bytes fits in an object of 8 MiB parts; else
  // STG_E_MEDIUMFULL, with a text (KROThreadError) naming the stream, the store and the
  // limit. what is the operation, as KROZUBStoreFailure::Record takes it.
  static HRESULT CheckLength(const char* what, const KROUnicodeString& name,
                             const KROUnicodeString& store, std::uint64_t size);

  // Sends part as the next part, with its MD5 for the service to check, on a thread of
  // its own. A failure of an earlier part (as KROZUBS3Request::Perform, its text recorded
  // again on the calling thread) is returned here or by Complete; E_FAIL when no thread
  // can be started; STG_E_MEDIUMFULL, nothing sent, for a part beyond kMostParts.
  HRESULT SendPart(std::vector<char> part);
  // Makes bytes first to last (inclusive) of the object sourceKey of the same bucket the
  // next part, copied by the service (at most 5 GiB; at least 5 MiB but for the last
  // part), on the calling thread. Request failures as KROZUBS3Request::Perform, also for
  // an error the service reports in a 200 answer (E_FAIL then, and for an answer without
  // an ETag); a failure of an earlier part, and a part beyond kMostParts, as SendPart.
  HRESULT CopyPart(const std::string& sourceKey, std::uint64_t first, std::uint64_t last);
  // Waits for the parts in flight, then makes the object appear whole. Request failures as
  // KROZUBS3Request::Perform, also for an error the service reports in a 200 answer.
  HRESULT Complete();
  // Waits for the parts in flight: S_OK when every part so far is stored, else the first
  // failure of a part (as SendPart).
  HRESULT WaitForParts();
  // Gives the upload up now (nothing when it was never begun or is complete); failures
  // are recorded, not returned, since nothing can be done about them.
  void Abort() noexcept;

 private:
  const std::shared_ptr<const KROZUBS3Connection> _connection;
  const std::string _key;
  const KROUnicodeString _name;
  // The next part's index, or the earlier failure, or STG_E_MEDIUMFULL past kMostParts.
  HRESULT TakePart(std::size_t& index);
  // Sends one part (on its thread) and keeps its ETag at index.
  void Send(std::size_t index, const std::vector<char>& part);

  std::string _uploadId;  // empty: not begun, or over
  std::deque<std::thread> _inFlight;
  std::mutex _lock;  // guards what the part threads set
  std::vector<std::string> _etags;
  HRESULT _failure = S_OK;
  KROUnicodeString _failureText;
};
