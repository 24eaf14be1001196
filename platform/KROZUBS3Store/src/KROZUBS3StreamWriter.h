// KROZUBS3StreamWriter: the writer of one stream of an S3 store. Its bytes are held in a
// bounded buffer (8 MiB); a stream that fits goes as one PUT at Commit, with its
// Content-MD5 and record. A longer one whose size and MD5 were announced at BeginPut
// becomes a multipart upload under its name, begun with that record and completed at
// Commit (by the batch's Commit for a writer of a batch) only when the bytes are those
// announced. Any other longer one becomes a multipart upload to a staged object,
// one 8 MiB part as the buffer fills (sent beside the next writes, so a writer holds at
// most 8 MiB more per part in flight, KROZUBS3MultipartUpload), completed at Commit and then put
// under its name with its record (KROZUBS3StagedObject::Publish). The MD5 is computed as the bytes
// pass. A writer of a batch hands its stream to the batch at Commit: the buffer itself
// when the batch takes it (KROZUBS3StoreBatch::Hold), else the stream staged. Going without Commit,
// or failing, aborts the upload and removes whatever was staged. Not thread-safe; the batch, if
// any, must outlive the writer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KROMD5Builder.h"
#include "KROUnicodeString.h"
#include "KROZUBS3Connection.h"
#include "KROZUBS3MultipartUpload.h"
#include "KROZUBS3StagedObject.h"
#include "KROZUBStreamTypes.h"

class KROZUBS3StoreBatch;

class KROZUBS3StreamWriter final : public KROZUBStreamWriter {
 public:
  // The most a writer holds, and the size of a multipart upload's parts.
  static constexpr std::size_t kPartSize = KROZUBS3MultipartUpload::kPartSize;

  // expected: what the caller announced (KROZUBStoreBackend::BeginPut), or null. batch:
  // null for a stream published at its own Commit. Throws std::bad_alloc.
  KROZUBS3StreamWriter(std::shared_ptr<const KROZUBS3Connection> connection, KROUnicodeString name,
                       const KROZUBStreamInfo* expected, KROZUBS3StoreBatch* batch);

  // Failures as KROZUBStreamWriter, request failures as KROZUBS3Request::Perform; a
  // Commit of bytes other than announced (their size, or their MD5) fails as a mismatch
  // of what differs.
  HRESULT Write(const void* data, std::size_t size) override;
  HRESULT Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) override;

 private:
  HRESULT SendBuffer();
  HRESULT PutWhole(const std::string& key, const KROZUBStreamInfo& record);
  HRESULT Spend(HRESULT hr);

  const std::shared_ptr<const KROZUBS3Connection> _connection;
  const KROUnicodeString _name;
  KROZUBS3StoreBatch* const _batch;
  // The record of a stream announced in full (size and MD5): a multipart one goes
  // straight to its name with it, no staged copy.
  std::optional<KROZUBStreamInfo> _announced;
  std::vector<char> _buffer;
  std::uint64_t _size = 0;
  KROMD5Builder _md5;
  std::unique_ptr<KROZUBS3StagedObject> _staged;
  std::unique_ptr<KROZUBS3MultipartUpload> _upload;
  HRESULT _failure = S_OK;
  bool _committed = false;
};
