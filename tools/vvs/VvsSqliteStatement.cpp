/*
 * Runs one prepared statement through SQLite's C API and turns its result codes into HRESULTs.
 * Values are bound first, then each step yields a row to read or ends the run, and a reset comes
 * before the next set of values. The destructor and the move assignment finalize the handle, so a
 * handle has one owner at a time.
 */
#include "VvsSqliteStatement.h"

#include <sqlite3.h>

#include <utility>

#include "VvsSqliteConnection.h"

VvsSqliteStatement::~VvsSqliteStatement() { sqlite3_finalize(_statement); }

// The source keeps a null handle, which sqlite3_finalize accepts as a no-op, so destroying it
// cannot finalize the moved statement.
VvsSqliteStatement::VvsSqliteStatement(VvsSqliteStatement&& other) noexcept
    : _statement(std::exchange(other._statement, nullptr)), _connection(other._connection) {}

VvsSqliteStatement& VvsSqliteStatement::operator=(VvsSqliteStatement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(_statement);
    _statement = std::exchange(other._statement, nullptr);
    _connection = other._connection;
  }
  return *this;
}

namespace {

HRESULT BindResult(int code) {
  if (code == SQLITE_OK) return S_OK;
  // A text over SQLite's length limit is reported like a lack of memory; the remaining codes, such
  // as SQLITE_RANGE for a bad index, become E_INVALIDARG.
  return code == SQLITE_NOMEM || code == SQLITE_TOOBIG ? E_OUTOFMEMORY : E_INVALIDARG;
}

}  // namespace

HRESULT VvsSqliteStatement::Bind(int index, std::string_view text) {
  // A zero-length text still binds a text, not NULL: data() may be null for it.
  return BindResult(sqlite3_bind_text64(_statement, index, text.empty() ? "" : text.data(),
                                        text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

HRESULT VvsSqliteStatement::Bind(int index, std::int64_t value) {
  return BindResult(sqlite3_bind_int64(_statement, index, value));
}

HRESULT VvsSqliteStatement::Step(std::string& problem) {
  const int code = sqlite3_step(_statement);
  if (code == SQLITE_ROW) return S_OK;
  if (code == SQLITE_DONE) return S_FALSE;
  return _connection->Failure(code, "cannot read or write it", problem);
}

void VvsSqliteStatement::Reset() {
  // The result is ignored because sqlite3_reset repeats the error of the last step, which Step has
  // already reported.
  sqlite3_reset(_statement);
  // A reset alone keeps the bound values; clearing them makes a parameter left unbound read as
  // NULL instead of the previous run's value.
  sqlite3_clear_bindings(_statement);
}

std::string VvsSqliteStatement::Text(int column) const {
  // The blob is fetched before its size, so both calls speak of the same unconverted bytes.
  // Building the string from pointer and length keeps embedded zero bytes.
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(_statement, column));
  const int size = sqlite3_column_bytes(_statement, column);
  return bytes == nullptr ? std::string() : std::string(bytes, static_cast<std::size_t>(size));
}

std::int64_t VvsSqliteStatement::Integer(int column) const {
  return sqlite3_column_int64(_statement, column);
}
