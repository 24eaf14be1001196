// VvsSqliteTransaction: one transaction, rolled back with the object unless committed.
//
// A write transaction is begun IMMEDIATE: the write lock is taken at the start (waiting
// up to the connection's busy timeout), so two vvs processes never both read, then both
// fail to write. A read transaction sees one state of the database throughout.
// Not thread-safe; it belongs to its connection's thread.
#pragma once

#include <string>

#include "VvsSqliteConnection.h"

class VvsSqliteTransaction {
 public:
  enum class Kind { kRead, kWrite };

  explicit VvsSqliteTransaction(VvsSqliteConnection& connection, Kind kind = Kind::kWrite)
      : _connection(connection), _kind(kind) {}
  ~VvsSqliteTransaction();
  VvsSqliteTransaction(const VvsSqliteTransaction&) = delete;
  VvsSqliteTransaction& operator=(const VvsSqliteTransaction&) = delete;

  // VvsSqliteConnection's codes, with problem naming the database.
  HRESULT Begin(std::string& problem);
  HRESULT Commit(std::string& problem);

 private:
  VvsSqliteConnection& _connection;
  Kind _kind;
  bool _open = false;
};
