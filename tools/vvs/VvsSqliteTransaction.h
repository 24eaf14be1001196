// VvsSqliteTransaction: one write transaction, rolled back with the object unless
// committed.
//
// Begun IMMEDIATE: the write lock is taken at the start (waiting up to the connection's
// busy timeout), so two vvs processes never both read, then both fail to write.
// Not thread-safe; it belongs to its connection's thread.
#pragma once

#include <string>

#include "VvsSqliteConnection.h"

class VvsSqliteTransaction {
 public:
  explicit VvsSqliteTransaction(VvsSqliteConnection& connection) : _connection(connection) {}
  ~VvsSqliteTransaction();
  VvsSqliteTransaction(const VvsSqliteTransaction&) = delete;
  VvsSqliteTransaction& operator=(const VvsSqliteTransaction&) = delete;

  // VvsSqliteConnection's codes, with problem naming the database.
  HRESULT Begin(std::string& problem);
  HRESULT Commit(std::string& problem);

 private:
  VvsSqliteConnection& _connection;
  bool _open = false;
};
