/*
 * Moves streams from the store to the sink, either singly or packed into a temporary zip file.
 * Both ways end in WriteTo, which alone opens, fills and closes the sink's stream, and both report
 * through Fail, so no download method returns a code. An archive passes through three steps:
 * Members asks the store for each stream, Build writes the zip and repeats it without a stream
 * that fails, and Deliver copies the finished file to the sink. One buffer serves all of this, so
 * the steps must not overlap.
 */
#include "KROZUBCheckoutWorker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

#include "KROFileDescriptor.h"
#include "KROOmxSR.h"
#include "KROResultText.h"
#include "KROThreadError.h"
#include "KROZUBArchiveEntryRecord.h"
#include "KROZUBStreamCopy.h"
#include "KROZUBZipArchiveWriter.h"

namespace {

// One buffer per worker; every stream and archive passes through it chunk by chunk.
constexpr std::size_t kChunkSize = 1024 * 1024;

KROUnicodeString Quoted(const KROUnicodeString& name) { return "'" + name + "'"; }

// Removes the temporary archive however the download of it ends.
class RemoveFile {
 public:
  // Keeps a reference, not a copy, so the path string must outlive the guard.
  explicit RemoveFile(const std::string& path) : _path(path) {}
  ~RemoveFile() { ::unlink(_path.c_str()); }
  RemoveFile(const RemoveFile&) = delete;
  RemoveFile& operator=(const RemoveFile&) = delete;

 private:
  const std::string& _path;
};

}  // namespace

KROZUBCheckoutWorker::KROZUBCheckoutWorker(KROZUBStoreConnection& store, bool checksumControl,
                                           KROZUBCheckoutTarget& target,
                                           KROZUBCheckoutOutcome& outcome)
    : _store(store),
      _checksumControl(checksumControl),
      _target(target),
      _outcome(outcome),
      _buffer(kChunkSize) {}

void KROZUBCheckoutWorker::DownloadStream(const KROUnicodeString& name) {
  std::unique_ptr<KROZUBStreamReader> reader;
  // A success code without a reader is treated as E_FAIL, so that the report always carries a
  // failure code. The store is asked before the sink, and a stream the store cannot give never
  // makes the sink create a destination.
  if (const HRESULT hr = _store.Get(name, nullptr, reader); FAILED(hr) || !reader) {
    Fail(name, FAILED(hr) ? hr : E_FAIL, StoreFailure(name, FAILED(hr) ? hr : E_FAIL));
    return;
  }
  KROILockBytes2* handedOut = nullptr;
  const HRESULT asked = _target.OutStream(handedOut, name, 0);
  // Takes over the reference before the code is looked at, so that each return below releases it.
  const auto stream = KROOmxSR<KROILockBytes2>::Adopt(handedOut);
  if (FAILED(asked)) {
    Fail(name, asked, KRODescribeFailure("the sink has no stream for " + Quoted(name), asked));
    return;
  }
  // S_FALSE counts as success for FAILED, so it needs a test of its own.
  if (asked == S_FALSE || !stream) return;  // the sink does not want this stream

  const KROZUBStreamInfo info = reader->Info();
  // Called only once the stream is wanted; from here on no return skips EndFile, so the two stay
  // paired even when the copy fails.
  _target.StartFile(name, info.size);
  KROZUBStreamCheck check(name, info, _checksumControl, _store.ActionUrl());
  std::string error;
  if (const HRESULT hr = WriteTo(*stream, *reader, check, true, error); FAILED(hr)) {
    Fail(name, hr, CheckoutFailure(name, error));
  }
  _target.EndFile();
}

// Runs Open, Copy, Flush and Close in that order. A failure in Copy or Flush empties the
// destination and returns before Close, which is therefore reached only with the whole content
// written and flushed.
HRESULT KROZUBCheckoutWorker::WriteTo(KROILockBytes2& stream, KROZUBStreamReader& reader,
                                      KROZUBStreamCheck& check, bool reportProgress,
                                      std::string& error) {
  if (const HRESULT hr = stream.Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr); FAILED(hr)) {
    error = KRODescribeFailure("the destination cannot be opened for writing", hr);
    return hr;
  }
  KROZUBStreamCopy::Progress progress;
  if (reportProgress) {
    // The monitor takes 32 bits, so larger counts stop at the maximum: 5368709120 bytes are shown
    // as 4294967295, where a bare cast would wrap round to 1073741824.
    progress = [this](std::uint64_t bytes) {
      _target.UpdateStatus(static_cast<std::uint32_t>(
          std::min<std::uint64_t>(bytes, std::numeric_limits<std::uint32_t>::max())));
    };
  }
  HRESULT hr = KROZUBStreamCopy::Copy(reader, stream, check, _buffer, progress, error);
  if (SUCCEEDED(hr)) {
    if (hr = stream.Flush(); FAILED(hr)) {
      error = KRODescribeFailure("the destination cannot be flushed", hr);
    }
  }
  if (FAILED(hr)) {
    // No wrong or partial bytes stay behind, and none go on: the caller releases the
    // destination without Close.
    stream.SetSize(0);
    return hr;
  }
  if (const HRESULT closed = stream.Close(0); FAILED(closed)) {
    hr = closed;
    error = KRODescribeFailure("the destination cannot be closed", closed);
  }
  return hr;
}

void KROZUBCheckoutWorker::DownloadArchive(const std::vector<KROZUBCheckoutPlan::Stream>& streams,
                                           const std::string& archivePath) {
  std::vector<KROZUBArchiveFeed::Member> members = Members(streams);
  // Nothing is left to report here, as Members has already called Fail for each stream it dropped.
  if (members.empty()) return;
  // Set up before Build, so that a half-written archive is removed as well as a delivered one.
  RemoveFile removeArchive(archivePath);
  if (!Build(members, archivePath)) return;
  Deliver(members, archivePath);
}

std::vector<KROZUBArchiveFeed::Member> KROZUBCheckoutWorker::Members(
    const std::vector<KROZUBCheckoutPlan::Stream>& streams) {
  std::vector<KROZUBArchiveFeed::Member> members;
  members.reserve(streams.size());
  for (const KROZUBCheckoutPlan::Stream& stream : streams) {
    // Reading the stream's description checks the ticket and finds missing streams
    // before the archive is begun; the stream is read again when its entry is written.
    std::unique_ptr<KROZUBStreamReader> reader;
    if (const HRESULT hr = _store.Get(stream.name, nullptr, reader); FAILED(hr) || !reader) {
      Fail(stream.name, FAILED(hr) ? hr : E_FAIL,
           StoreFailure(stream.name, FAILED(hr) ? hr : E_FAIL));
      continue;
    }
    members.push_back({stream.name, reader->Info()});
  }
  return members;
}

// Tries until one whole archive is written. Each failed pass removes one member or all of them, so
// the loop ends after at most as many passes as there were members. With A, B and C and a failure
// at index 1, B is reported and the second pass writes A and C. On success, members holds exactly
// the streams in the archive, which Deliver relies on.
bool KROZUBCheckoutWorker::Build(std::vector<KROZUBArchiveFeed::Member>& members,
                                 const std::string& archivePath) {
  KROZUBArchiveFeed feed(_store, _checksumControl, members, _target, _buffer);
  while (!members.empty()) {
    // Made anew on each pass and in the order of members, because the failed index that Write
    // gives back is used to look up members.
    std::vector<KROZUBZipArchiveWriter::Entry> entries;
    entries.reserve(members.size());
    // Each entry carries the store's record, which its extraction checks it against.
    for (const auto& member : members)
      entries.push_back({member.name, member.recorded.size,
                         KROZUBArchiveEntryRecord::Comment(member.recorded, _checksumControl)});
    std::size_t failed = KROZUBZipArchiveWriter::npos;
    std::string error;
    const HRESULT hr = KROZUBZipArchiveWriter::Write(archivePath, entries, feed, failed, error);
    feed.CloseOpen();
    if (SUCCEEDED(hr)) return true;
    // No single entry is to blame, so leaving one out would not help: all remaining members fail
    // with the same code.
    if (failed == KROZUBZipArchiveWriter::npos) {
      for (const auto& member : members) {
        Fail(member.name, hr, CheckoutFailure(member.name, error));
      }
      members.clear();
      break;
    }
    // Only the failing stream is left out; the others go into a new archive.
    Fail(members[failed].name, hr, CheckoutFailure(members[failed].name, error));
    // Erased only after the report, which still reads the name at this index.
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(failed));
    feed.SetEvents(false);
  }
  return false;
}

// Needs at least one member, which a true result from Build guarantees. The zip is a single stream
// to the sink, so a failure here is reported once for each member, though each had been packed
// successfully.
void KROZUBCheckoutWorker::Deliver(const std::vector<KROZUBArchiveFeed::Member>& members,
                                   const std::string& archivePath) {
  const auto failAll = [&](HRESULT hr, const std::string& why) {
    for (const auto& member : members) {
      Fail(member.name, hr, CheckoutFailure(member.name, why));
    }
  };
  KROFileDescriptor file(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0) {
    failAll(E_FAIL, "its archive cannot be read back");
    return;
  }
  KROZUBStreamInfo archiveInfo;
  // The size comes from the finished file itself, since no store record describes the archive.
  archiveInfo.size = static_cast<std::uint64_t>(status.st_size);
  KROZUBFileStreamReader reader(std::move(file), archiveInfo);

  KROILockBytes2* handedOut = nullptr;
  // The name is that of the first member still present: if A was dropped from A and B, the sink is
  // asked for B.
  const HRESULT asked = _target.OutStream(handedOut, members.front().name, 1);
  const auto stream = KROOmxSR<KROILockBytes2>::Adopt(handedOut);
  if (FAILED(asked)) {
    failAll(asked, KRODescribeFailure("the sink has no archive stream", asked));
    return;
  }
  if (asked == S_FALSE || !stream) return;  // the sink wants none of these streams
  // Checksum control is off because archiveInfo carries only a size; the members were dealt with
  // while the archive was built.
  KROZUBStreamCheck check("archive", archiveInfo, false);
  std::string error;
  if (const HRESULT hr = WriteTo(*stream, reader, check, false, error); FAILED(hr)) {
    failAll(hr, "writing its archive: " + error);
  }
}

KROUnicodeString KROZUBCheckoutWorker::CheckoutFailure(const KROUnicodeString& name,
                                                       const std::string& why) const {
  return "checkout of stream " + Quoted(name) + " from store " + _store.ActionUrl().str() +
         " failed: " + why;
}

KROUnicodeString KROZUBCheckoutWorker::StoreFailure(const KROUnicodeString& name,
                                                    HRESULT hr) const {
  return KROThreadError::TextFor(hr, "the store cannot give stream " + Quoted(name));
}

void KROZUBCheckoutWorker::Fail(const KROUnicodeString& name, HRESULT hr,
                                const KROUnicodeString& text) {
  // Each failure goes to both places: the outcome decides the result of the whole checkout, while
  // the target tells the monitor's side which stream failed.
  _outcome.Fail(hr, text);
  _target.PushError(name, hr, text);
}
