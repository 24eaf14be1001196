// VvsIndex: the vault index — what vvs stored, under which vault path — in a SQLite
// database (VvsIndexLocation says where; VvsIndexSchema its tables).
//
// The database is in WAL mode with full syncs, so readers never wait for a writer and a
// committed command survives a crash; a connection waits up to kBusyMilliseconds for
// another vvs's write lock. Each write is one transaction (a put makes two: its pending
// rows before the send, its documents after). Failures are VvsSqliteConnection's codes,
// with a text naming the database file. Not thread-safe: one object per thread (other
// processes may use the same file at the same time).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "VvsIndexDocument.h"
#include "VvsIndexFolder.h"
#include "VvsIndexPending.h"
#include "VvsSqliteConnection.h"

class VvsIndex {
 public:
  static constexpr int kBusyMilliseconds = 10000;
  enum class Mode { kExisting, kCreate };

  // Opens the index file, brought to this program's layout (VvsIndexSchema::Apply).
  // kCreate makes the file (and its folder) when missing; kExisting answers S_FALSE
  // then, and the index holds nothing. While another vvs turns a new file to WAL (SQLite
  // says "busy" at once there), the first steps are tried again for kBusyMilliseconds.
  HRESULT Open(const std::filesystem::path& file, Mode mode, std::string& problem);

  // The documents whose vault path is one of paths or lies under one of them ("" is
  // every document), each once, sorted by vault path (byte order); with folders, the
  // folders put the same way. One query per path and table, all in one read
  // transaction: what a concurrent put records is seen whole or not at all.
  HRESULT Find(const std::vector<std::string>& paths, std::vector<VvsIndexDocument>& documents,
               std::string& problem, std::vector<VvsIndexFolder>* folders = nullptr);
  // Records the documents and folders, replacing what the index held for their vault
  // paths, and takes out the pending rows of settledOwner (a put's lock file name; ""
  // for none), all in one transaction: all are recorded or none.
  HRESULT Record(const std::vector<VvsIndexDocument>& documents,
                 const std::vector<VvsIndexFolder>& folders, std::string& problem,
                 const std::string& settledOwner = {});

  // Records the rows of streams about to be sent, all in one transaction. A URL already
  // pending is a failure (E_FAIL, naming the file): every put makes new URLs.
  HRESULT RecordPending(const std::vector<VvsIndexPending>& rows, std::string& problem);
  // Every pending row, sorted by vault path, then URL (byte order).
  HRESULT FindPending(std::vector<VvsIndexPending>& rows, std::string& problem);
  enum class Adoption {
    kAdopted,     // recorded as the document at its vault path, the row taken out
    kSuperseded,  // a document stored after the row's start holds the path: it stays
                  // as it is, the row is taken out
    kGone,        // the row was no longer pending (another command settled it)
  };
  // For each orphan (a pending row, its store and md5 filled in), in one transaction:
  // records it as a document stored at storedAtNs unless the index holds a document at
  // its vault path stored after the row's start, and takes its row out; outcomes gets
  // one entry per orphan.
  HRESULT Adopt(const std::vector<VvsIndexPending>& orphans, std::int64_t storedAtNs,
                std::vector<Adoption>& outcomes, std::string& problem);
  // Takes the pending rows of these URLs out, in one transaction.
  HRESULT ForgetPending(const std::vector<std::string>& urls, std::string& problem);

  // Takes the documents (by vault path, only while the path still holds the same URL: a
  // put since keeps its newer document) and the folders (by vault path) out of the
  // index, all in one transaction.
  HRESULT Forget(const std::vector<VvsIndexDocument>& documents,
                 const std::vector<VvsIndexFolder>& folders, std::string& problem);

  const std::filesystem::path& File() const { return _connection.File(); }

 private:
  template <typename Entry>
  HRESULT FindIn(const char* select, Entry (*read)(const VvsSqliteStatement&),
                 const std::vector<std::string>& paths, std::vector<Entry>& found,
                 std::string& problem);

  VvsSqliteConnection _connection;
  bool _open = false;
};
