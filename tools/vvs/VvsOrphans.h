// VvsOrphans: the streams dead puts sent that the vault index may not record. A put
// writes a pending row per stream before its send and takes the rows out with the
// documents; rows left behind by a put whose owner lock (VvsIndexOwnerLock) is free say
// its streams may be stored but unrecorded. The stores are asked once for all of them
// (KROPLMxStreamRecordService) and each row is told:
//   orphan      a store holds the stream as the row says (size, and MD5 when known);
//   superseded  so, but a document stored after the row's start holds the vault path;
//   damaged     a store holds the stream, with another size or MD5;
//   unchecked   its store could not be asked, or the row cannot be used as it is;
// a row whose stream no store holds was never stored: it is taken out (Dropped).
// A live put's rows are never touched, nor is any stream.
// Not thread-safe: one object per command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "VvsIndex.h"
#include "VvsIndexOwnerLock.h"

class VvsOrphans {
 public:
  enum class Status { kOrphan, kAdopted, kSuperseded, kDamaged, kUnchecked };
  struct Finding {
    VvsIndexPending row;  // with --adopt and kOrphan: store and md5 as the store said
    Status status = Status::kUnchecked;
    std::string why;  // what the store or the row says, for standard error
  };

  explicit VvsOrphans(VvsIndex& index) : _index(index) {}

  // Takes the locks of the puts that are gone, asks the stores about their rows, and
  // takes out the rows of streams no store holds. Call once, with the plug-in's stores
  // set up (VvsHost open). VvsIndex's codes, with problem naming the index file.
  HRESULT Find(std::string& problem);
  // Records every orphan found (VvsIndex::Adopt): each becomes kAdopted, or kSuperseded
  // and is left out; the rows are taken out. VvsIndex's codes.
  HRESULT Adopt(std::int64_t storedAtNs, std::string& problem);
  // Removes the lock files of puts that are gone once none of their rows is left, also
  // of puts that died before they wrote any. Lock files that cannot be removed stay: a
  // later run tries again.
  void RemoveStaleLocks();

  // Sorted by vault path, then URL.
  const std::vector<Finding>& Findings() const { return _findings; }
  // The rows taken out as never stored.
  const std::vector<VvsIndexPending>& Dropped() const { return _dropped; }
  // How many rows were left to the puts still running.
  std::size_t Running() const { return _running; }

  static const char* StatusText(Status status);

 private:
  // Takes the lock of each row's owner that is gone, then reads the rows again into
  // _rows.
  HRESULT TakeOwners(const std::vector<VvsIndexPending>& rows, std::string& problem);
  // Asks the stores about the rows of puts that are gone and makes their findings.
  HRESULT Classify(std::vector<VvsIndexPending>& rows, std::string& problem);

  VvsIndex& _index;
  std::map<std::string, VvsIndexOwnerLock> _gone;  // owner name -> its lock, held
  std::map<std::string, std::string> _unusable;    // owner name -> why its lock cannot be told
  std::vector<VvsIndexPending> _rows;
  std::vector<Finding> _findings;
  std::vector<VvsIndexPending> _dropped;
  std::size_t _running = 0;
};
