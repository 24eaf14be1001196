// KRODurabilityBatch: one durability sync for many files written on a thread.
//
// Writing many small files and making each durable on its own (fdatasync per file) costs
// a disk flush per file. While a batch is open on a thread, a file lock bytes flushed on
// that thread (KROCreateFileILockBytes2's Flush) is not synced at once: the batch keeps a
// duplicate of its descriptor for its file system (one per file system), and Commit makes
// every file written there durable with one syncfs each (a file system that got one file
// only has that file synced with fdatasync, which costs less). Batches nest: a batch opened
// while another is open on the thread joins it, and only the outermost one syncs.
//
// Commit reports the first sync failure (the files of the batch then may not be durable
// and the caller must treat them as failed); a batch destroyed without Commit commits
// then, without a result. Each batch belongs to the thread that opened it; it is not
// copyable. Never throws.
#pragma once

#include <vector>

#include "KROSystem_export.h"
#include "KROTypes.h"

class KROSYSTEM_EXPORT KRODurabilityBatch {
 public:
  KRODurabilityBatch();
  ~KRODurabilityBatch();
  KRODurabilityBatch(const KRODurabilityBatch&) = delete;
  KRODurabilityBatch& operator=(const KRODurabilityBatch&) = delete;

  // Makes durable what was deferred to this batch since it was opened or last committed.
  // S_OK (also for a joined batch, whose outermost one syncs); otherwise the sync's
  // failure as a result code (STG_E_MEDIUMFULL, STG_E_ACCESSDENIED, E_FAIL, ...).
  HRESULT Commit();

  // For file lock bytes: true when a batch is open on this thread and took the file
  // (whose descriptor is fd) over; false when the caller must sync it itself.
  static bool Defer(int fd);

 private:
  KRODurabilityBatch* _outer;
  struct FileSystem {
    unsigned long device;
    int fd;  // a duplicate of the first deferred file's descriptor
    int files;
  };
  std::vector<FileSystem> _fileSystems;
};
