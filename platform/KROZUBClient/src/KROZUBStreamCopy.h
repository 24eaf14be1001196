// KROZUBStreamCopy: moves the bytes of a store reader into a lock bytes, chunk by chunk
// through the caller's buffers (never a whole stream in memory), checking them on the way
// (KROZUBStreamCheck), whose MD5 runs beside the copy (KROMD5Pipeline), while the target
// is written behind the reads (KROChunkPipeline: the first chunk on the caller's thread,
// the rest on a writer thread, at most a few chunks in flight), so a stream of many
// chunks costs little more than the slowest of its reads, its writes and its MD5.
// Stateless; thread-safe with distinct arguments; target is written by one thread at a
// time and no longer once Copy returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KROILockBytes2.h"
#include "KROTypes.h"
#include "KROZUBStoreConnection.h"
#include "KROZUBStreamCheck.h"

class KROZUBStreamCopy {
 public:
  // Called after each chunk with the bytes copied so far (read, checked and handed to
  // the writer).
  using Progress = std::function<void(std::uint64_t)>;

  // Reads reader to its end and writes its bytes from offset 0 of target, which is open
  // for writing. S_OK when every byte was written and check.Finish agrees; otherwise the
  // code of the read, the write or the check, with error saying why. What was written
  // before a failure stays in target (a chunk may be written before its check has
  // failed): the caller decides what becomes of it. buffer (not empty) gives the chunk
  // size.
  static HRESULT Copy(KROZUBStreamReader& reader, KROILockBytes2& target, KROZUBStreamCheck& check,
                      std::vector<unsigned char>& buffer, const Progress& progress,
                      std::string& error);
};
