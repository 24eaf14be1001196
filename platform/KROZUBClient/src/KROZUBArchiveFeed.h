// KROZUBArchiveFeed: feeds the streams of one archive from the store to the zip writer
// (KROZUBZipArchiveWriter::Feed). Each stream is opened at the store when the writer
// reaches it (one open stream at a time, however many the archive holds), read in
// chunks of the caller's buffer and checked as it passes (KROZUBStreamCheck), so a
// stream whose bytes are not those the store recorded fails its entry and never
// completes an archive. Reports StartFile, UpdateStatus and EndFile to the target while
// events are on. Not thread-safe; one per archive being built.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KROUnicodeString.h"
#include "KROZUBCheckoutTarget.h"
#include "KROZUBStoreConnection.h"
#include "KROZUBStreamCheck.h"
#include "KROZUBZipArchiveWriter.h"

class KROZUBArchiveFeed final : public KROZUBZipArchiveWriter::Feed {
 public:
  struct Member {
    KROUnicodeString name;
    KROZUBStreamInfo recorded;  // as the store described it when the archive was planned
  };

  // Every argument must outlive the feed; buffer is not empty.
  KROZUBArchiveFeed(KROZUBStoreConnection& store, bool checksumControl,
                    const std::vector<Member>& members, KROZUBCheckoutTarget& target,
                    std::vector<unsigned char>& buffer);

  // Progress events are sent while on (the first attempt at an archive); a rebuilt
  // archive does not announce its streams a second time.
  void SetEvents(bool on) { _events = on; }

  HRESULT Open(std::size_t index, std::string& error) override;
  HRESULT Read(std::size_t index, void* data, std::size_t size, std::size_t* read,
               std::string& error) override;
  void Close(std::size_t index) override;
  // Closes a stream that the writer left open after a failure (EndFile while events
  // are on); nothing when none is open.
  void CloseOpen();

 private:
  HRESULT Refill(std::string& error);

  KROZUBStoreConnection& _store;
  bool _checksumControl;
  const std::vector<Member>& _members;
  KROZUBCheckoutTarget& _target;
  std::vector<unsigned char>& _buffer;
  bool _events = true;
  std::unique_ptr<KROZUBStreamReader> _reader;
  std::optional<KROZUBStreamCheck> _check;
  std::size_t _chunkStart = 0;
  std::size_t _chunkEnd = 0;
  bool _open = false;
  bool _atEnd = false;
  bool _finished = false;
};
