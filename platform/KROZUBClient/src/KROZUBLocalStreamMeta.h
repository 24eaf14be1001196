// KROZUBLocalStreamMeta: the size and MD5 of a stream of the local store, kept beside it.
//
// Each stream file <dir>/<name> has a small JSON record <dir>/.meta/<name>.json:
//   {"size": 1234, "md5": "<32 hex>", "inode": 5678, "mtimeNs": 1700000000123456789}
// The record names the file it describes by inode, size and modification time (all kept
// by rename), so that a record and a file that do not belong together — after a crash
// between the two renames of a commit, or while another writer replaces the stream —
// are recognised: the record is then ignored and the digest computed again from the file.
// That is why the record is written after the data, atomically (temporary file and
// rename) but without a sync of its own: losing it costs one read of the file, never a
// wrong answer. Stateless; safe on any thread.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "KROTypes.h"
#include "KROZUBStoreBackend.h"

struct KROZUBLocalFileIdentity {
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;

  static KROZUBLocalFileIdentity Of(const struct stat& status);
  friend bool operator==(const KROZUBLocalFileIdentity&, const KROZUBLocalFileIdentity&) = default;
};

class KROZUBLocalStreamMeta {
 public:
  // True when the record at path exists, reads well and describes the file identity.
  static bool Read(const std::string& path, const KROZUBLocalFileIdentity& identity,
                   KROZUBStreamInfo& info);
  // Replaces the record at path (a file in directory) atomically.
  static HRESULT Write(const std::string& directory, const std::string& path,
                       const KROZUBLocalFileIdentity& identity, const KROZUBStreamInfo& info);
};
