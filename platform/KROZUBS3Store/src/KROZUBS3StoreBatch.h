// KROZUBS3StoreBatch: the batch of an S3 store (see KROZUBStoreBatch). A writer verifies
// its stream at its own Commit and hands it over: a stream that went as one buffer (up to
// KROZUBS3StreamWriter::kPartSize) is held here in memory while the batch holds less than
// kHeldBytes in all, and put under its name at the batch's Commit in one request; any
// other (a multipart one, or one past the bound) is staged under a hidden key first and
// copied under its name then (KROZUBS3StagedObject), but for a multipart one announced
// in full, whose upload under its name is completed then. The batch's Commit stores its
// entries up to kInFlight at once, each on a connection of its own. Not atomic across
// streams: an entry fails alone (a request refused, the service gone) while the others
// stand, and each entry says whether its stream is stored; results are in commit order.
// A batch dropped without Commit removes what its writers staged. Not thread-safe; the
// batch must outlive its writers.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "KROZUBS3Connection.h"
#include "KROZUBS3MultipartUpload.h"
#include "KROZUBS3StagedObject.h"
#include "KROZUBStreamTypes.h"

class KROZUBS3StoreBatch final : public KROZUBStoreBatch {
 public:
  // The most the streams a batch holds in memory may take in all.
  static constexpr std::size_t kHeldBytes = 64 * 1024 * 1024;
  // How many entries its Commit stores at once.
  static constexpr std::size_t kInFlight = 16;

  explicit KROZUBS3StoreBatch(std::shared_ptr<const KROZUBS3Connection> connection);

  using KROZUBStoreBatch::BeginPut;
  HRESULT BeginPut(const KROUnicodeString& name, const KROZUBStreamInfo* expected,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override;
  // Failures of the entries as KROZUBS3Request::Perform; the first one's text is recorded.
  HRESULT Commit(std::vector<KROZUBBatchResult>& results) override;

  // A writer's Commit hands over its verified bytes, whose MD5 is record's: true when the
  // batch took them (bytes is left empty), false when they would pass kHeldBytes (bytes
  // untouched). Throws std::bad_alloc (bytes untouched).
  bool Hold(const KROUnicodeString& name, std::vector<char>& bytes, const KROZUBStreamInfo& record);
  // A writer's Commit hands over its staged stream. Throws std::bad_alloc (the staged
  // object is removed then).
  void Queue(const KROUnicodeString& name, std::unique_ptr<KROZUBS3StagedObject> staged,
             const KROZUBStreamInfo& record);
  // A writer's Commit hands over its upload under the name, every part stored, for the
  // batch's Commit to complete. Throws std::bad_alloc (the upload is aborted then).
  void Queue(const KROUnicodeString& name, std::unique_ptr<KROZUBS3MultipartUpload> upload,
             const KROZUBStreamInfo& record);

 private:
  struct Entry {
    KROUnicodeString name;
    KROZUBStreamInfo record;
    std::vector<char> bytes;                          // a held stream
    std::unique_ptr<KROZUBS3StagedObject> staged;     // or a staged one
    std::unique_ptr<KROZUBS3MultipartUpload> upload;  // or one to complete
  };
  // Puts one entry under its name and lets go of its bytes or staged object.
  HRESULT Store(Entry& entry) const;

  const std::shared_ptr<const KROZUBS3Connection> _connection;
  std::vector<Entry> _entries;
  std::size_t _held = 0;
  bool _committed = false;
};
