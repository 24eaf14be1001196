// VvsSqliteStatement: one prepared SQLite statement, owned (finalized with the object).
//
// Made by VvsSqliteConnection::Prepare. Texts are bound as the bytes given (file names
// are data: they need not be UTF-8) and compared byte for byte. Not thread-safe; it
// belongs to its connection's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "KROTypes.h"

struct sqlite3_stmt;
class VvsSqliteConnection;

class VvsSqliteStatement {
 public:
  VvsSqliteStatement() = default;
  ~VvsSqliteStatement();
  VvsSqliteStatement(VvsSqliteStatement&& other) noexcept;
  VvsSqliteStatement& operator=(VvsSqliteStatement&& other) noexcept;
  VvsSqliteStatement(const VvsSqliteStatement&) = delete;
  VvsSqliteStatement& operator=(const VvsSqliteStatement&) = delete;

  // Bind a value to the parameter of that index (from 1); the text is copied.
  // E_OUTOFMEMORY, or E_INVALIDARG for an index the statement does not have.
  HRESULT Bind(int index, std::string_view text);
  HRESULT Bind(int index, std::int64_t value);

  // Runs the statement one step: S_OK with a row to read, S_FALSE when it is done; a
  // failure (VvsSqliteConnection::Failure's codes) with problem naming the database.
  HRESULT Step(std::string& problem);
  // Ready to run again with new bindings.
  void Reset();

  // The column of the current row (from 0); "" and 0 for NULL.
  std::string Text(int column) const;
  std::int64_t Integer(int column) const;

 private:
  friend class VvsSqliteConnection;
  VvsSqliteStatement(sqlite3_stmt* statement, const VvsSqliteConnection* connection)
      : _statement(statement), _connection(connection) {}

  sqlite3_stmt* _statement = nullptr;
  const VvsSqliteConnection* _connection = nullptr;
};
