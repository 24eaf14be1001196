// KROZUBZipArchiveWriter: writes one standard zip archive (libzip) whose entries are
// pulled from a feed while the archive is written, entry by entry and chunk by chunk,
// so no entry is ever held whole in memory. Entries are deflated at zlib's fastest level,
// as the compressed transport is (archives are made for one transfer); sizes past 4 GiB
// get zip64 records. Stateless; thread-safe with distinct feeds and paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROZUBZipArchiveWriter {
 public:
  struct Entry {
    KROUnicodeString name;   // the entry's name in the archive
    std::uint64_t size = 0;  // exactly the bytes the feed gives for it
    std::string comment;     // the entry's comment (at most 65,535 bytes); none when empty
  };

  // The bytes of the entries. Each entry is opened, read to its end (Read giving 0) and
  // closed before the next one is opened; Close follows every successful Open. A failed
  // Open or Read fails the archive and names the entry.
  class Feed {
   public:
    virtual HRESULT Open(std::size_t index, std::string& error) = 0;
    virtual HRESULT Read(std::size_t index, void* data, std::size_t size, std::size_t* read,
                         std::string& error) = 0;
    virtual void Close(std::size_t index) = 0;

   protected:
    ~Feed() = default;
  };

  // Writes the archive as a new file at path (mode 0600; an existing file is refused;
  // E_INVALIDARG without entries, since libzip writes no file for an empty archive).
  // S_OK when complete. On failure nothing is left at path, failedEntry is the index of
  // the entry whose feed failed (npos when the archive itself failed, e.g. a full disk)
  // and error says why.
  static HRESULT Write(const std::string& path, const std::vector<Entry>& entries, Feed& feed,
                       std::size_t& failedEntry, std::string& error);

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};
