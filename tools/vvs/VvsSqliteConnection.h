// VvsSqliteConnection: one open SQLite database, owned (closed with the object).
//
// Every failure is a result code with a text that names the database file and says what
// SQLite said: SQLITE_BUSY and SQLITE_LOCKED (another process held the database longer
// than the busy timeout) -> STG_E_LOCKVIOLATION; SQLITE_PERM, SQLITE_READONLY,
// SQLITE_AUTH -> STG_E_ACCESSDENIED; SQLITE_FULL -> STG_E_MEDIUMFULL; SQLITE_CANTOPEN ->
// STG_E_FILENOTFOUND; SQLITE_NOMEM -> E_OUTOFMEMORY; SQLITE_CORRUPT and SQLITE_NOTADB ->
// STG_E_READFAULT; SQLITE_IOERR -> STG_E_WRITEFAULT; anything else -> E_FAIL.
// Not thread-safe: one connection per thread (SQLite's own locking makes connections of
// other threads and processes safe beside it).
#pragma once

#include <filesystem>
#include <string>

#include "KROTypes.h"
#include "VvsSqliteStatement.h"

struct sqlite3;

class VvsSqliteConnection {
 public:
  enum class Mode { kReadWrite, kCreate };

  VvsSqliteConnection() = default;
  ~VvsSqliteConnection();
  VvsSqliteConnection(const VvsSqliteConnection&) = delete;
  VvsSqliteConnection& operator=(const VvsSqliteConnection&) = delete;

  // Opens the file (kCreate: made first when missing, readable by its owner only, so
  // that the journal files SQLite adds get the same mode). A symbolic link is refused.
  // Waits up to busyMilliseconds whenever another connection holds a lock it needs.
  // The codes above; STG_E_FILENOTFOUND when kReadWrite and the file is missing.
  HRESULT Open(const std::filesystem::path& file, Mode mode, int busyMilliseconds,
               std::string& problem);
  // Runs one or more statements that return no rows.
  HRESULT Execute(const char* sql, std::string& problem);
  HRESULT Prepare(const char* sql, VvsSqliteStatement& statement, std::string& problem);

  const std::filesystem::path& File() const { return _file; }
  // The code for SQLite's result code, with problem = "<file>: <what>: <SQLite's words>".
  HRESULT Failure(int code, const std::string& what, std::string& problem) const;

 private:
  sqlite3* _db = nullptr;
  std::filesystem::path _file;
};
