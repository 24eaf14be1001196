// KROZUBCheckoutWorker: the download loop of a checkout, one stream or one archive at a
// time, for one thread.
//
// A plain stream: read from the store (which checks the ticket), written to the sink's
// stream (getOutStream(name, 0)) in chunks, checked as it passes (KROZUBStreamCheck).
// An archive: its streams pulled from the store into a new zip archive file under the
// worker's private folder (KROZUBZipArchiveWriter via KROZUBArchiveFeed), then the
// archive copied in chunks into the sink's archive stream (getOutStream(first name, 1))
// and its file deleted.
//
// A failure is reported (KROZUBCheckoutOutcome and the target's PushError) and the next
// stream is tried; a ticket never appears in a report. What a failure leaves behind:
// - a plain stream that fails after its destination was opened has its destination
//   emptied (SetSize(0), best effort) and released without Close, so no wrong bytes
//   stay there under the stream's name and a destination that sends on at its Close
//   (a vault URL's lock bytes) sends nothing; the destination belongs to the sink and
//   is not removed. Only a complete destination is closed;
// - a stream of an archive that cannot be read or fails its check is left out of the
//   archive, which is built again without it, so an archive handed to the sink holds
//   only streams that passed; when the sink's archive stream fails, every stream of the
//   archive fails and what was written to that stream is emptied likewise.
// The stream a sink answers S_FALSE (or null) for is skipped and counts as no failure.
//
// Not thread-safe: one worker per thread; the connection, target and outcome may be
// shared when they are thread-safe (a KROZUBStoreConnection is).
#pragma once

#include <string>
#include <vector>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBArchiveFeed.h"
#include "KROZUBCheckoutOutcome.h"
#include "KROZUBCheckoutPlan.h"
#include "KROZUBCheckoutTarget.h"
#include "KROZUBStoreConnection.h"

class KROZUBCheckoutWorker {
 public:
  // Every argument must outlive the worker. May throw std::bad_alloc.
  KROZUBCheckoutWorker(KROZUBStoreConnection& store, bool checksumControl,
                       KROZUBCheckoutTarget& target, KROZUBCheckoutOutcome& outcome);

  void DownloadStream(const KROUnicodeString& name);
  // streams travel in one archive built at archivePath (a new file in a private folder;
  // removed again before this returns).
  void DownloadArchive(const std::vector<KROZUBCheckoutPlan::Stream>& streams,
                       const std::string& archivePath);

 private:
  // The archive's streams that the store will give, as it describes them now.
  std::vector<KROZUBArchiveFeed::Member> Members(
      const std::vector<KROZUBCheckoutPlan::Stream>& streams);
  // Builds the archive, leaving out each stream that fails; false when none is left.
  bool Build(std::vector<KROZUBArchiveFeed::Member>& members, const std::string& archivePath);
  void Deliver(const std::vector<KROZUBArchiveFeed::Member>& members,
               const std::string& archivePath);
  // Writes reader to the sink's stream; S_OK, or the failure's code with error set.
  HRESULT WriteTo(KROILockBytes2& stream, KROZUBStreamReader& reader, KROZUBStreamCheck& check,
                  bool reportProgress, std::string& error);
  // "checkout of stream '<name>' from store <action URL> failed: <why>".
  KROUnicodeString CheckoutFailure(const KROUnicodeString& name, const std::string& why) const;
  KROUnicodeString StoreFailure(const KROUnicodeString& name, HRESULT hr) const;
  void Fail(const KROUnicodeString& name, HRESULT hr, const KROUnicodeString& text);

  KROZUBStoreConnection& _store;
  bool _checksumControl;
  KROZUBCheckoutTarget& _target;
  KROZUBCheckoutOutcome& _outcome;
  std::vector<unsigned char> _buffer;
};
