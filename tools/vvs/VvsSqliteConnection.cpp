/*
 * Wraps one SQLite handle and turns its errors into result codes with a readable text. Open must
 * succeed before Execute or Prepare is used; all three pass SQLite's failures through Failure,
 * which reads the message from the handle.
 */
#include "VvsSqliteConnection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KROErrnoResult.h"
#include "KROFileDescriptor.h"

// Closing a null handle does nothing, and sqlite3_close_v2 puts off the real close while prepared
// statements are still unfinalized.
VvsSqliteConnection::~VvsSqliteConnection() { sqlite3_close_v2(_db); }

HRESULT VvsSqliteConnection::Failure(int code, const std::string& what,
                                     std::string& problem) const {
  const char* words = _db != nullptr ? sqlite3_errmsg(_db) : sqlite3_errstr(code);
  problem = _file.string() + ": " + what + ": " + (words ? words : sqlite3_errstr(code));
  // Extended codes carry the primary code in their low byte: 517 (SQLITE_BUSY_SNAPSHOT) & 0xFF is
  // 5, SQLITE_BUSY.
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      problem += " (another vvs is using it; try again when it is done)";
      return STG_E_LOCKVIOLATION;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH: return STG_E_ACCESSDENIED;
    case SQLITE_FULL: return STG_E_MEDIUMFULL;
    case SQLITE_CANTOPEN: return STG_E_FILENOTFOUND;
    case SQLITE_NOMEM: return E_OUTOFMEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return STG_E_READFAULT;
    case SQLITE_IOERR: return STG_E_WRITEFAULT;
    default: return E_FAIL;
  }
}

HRESULT VvsSqliteConnection::Open(const std::filesystem::path& file, Mode mode,
                                  int busyMilliseconds, std::string& problem) {
  _file = file;
  if (mode == Mode::kCreate) {
    const KROFileDescriptor made(
        ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!made.IsOpen()) {
      // Copied first, since building the text could change errno.
      const int error = errno;
      problem = file.string() + ": cannot create it: " + std::strerror(error);
      return KROResultFromErrno(error);
    }
  }
  // No SQLITE_OPEN_CREATE, so a missing file is an error in kReadWrite mode.
  const int code =
      sqlite3_open_v2(file.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (code != SQLITE_OK) {
    const HRESULT hr = Failure(code, "cannot open it", problem);
    // SQLite usually gives a handle even when opening fails; it must be closed, but only after
    // Failure has read its message.
    sqlite3_close_v2(_db);
    _db = nullptr;
    return hr;
  }
  sqlite3_extended_result_codes(_db, 1);
  sqlite3_busy_timeout(_db, busyMilliseconds);
  return S_OK;
}

HRESULT VvsSqliteConnection::Execute(const char* sql, std::string& problem) {
  // Statements run in order up to the first that fails; earlier ones stay in effect unless the SQL
  // itself holds them in a transaction.
  const int code = sqlite3_exec(_db, sql, nullptr, nullptr, nullptr);
  return code == SQLITE_OK ? S_OK : Failure(code, "cannot read or write it", problem);
}

HRESULT VvsSqliteConnection::Prepare(const char* sql, VvsSqliteStatement& statement,
                                     std::string& problem) {
  sqlite3_stmt* prepared = nullptr;
  const int code = sqlite3_prepare_v2(_db, sql, -1, &prepared, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_finalize(prepared);
    return Failure(code, "cannot read or write it", problem);
  }
  statement = VvsSqliteStatement(prepared, this);
  return S_OK;
}
