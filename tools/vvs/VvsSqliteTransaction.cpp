#include "VvsSqliteTransaction.h"

VvsSqliteTransaction::~VvsSqliteTransaction() {
  if (!_open) return;
  std::string ignored;
  _connection.Execute("ROLLBACK", ignored);
}

HRESULT VvsSqliteTransaction::Begin(std::string& problem) {
  const HRESULT hr =
      _connection.Execute(_kind == Kind::kWrite ? "BEGIN IMMEDIATE" : "BEGIN", problem);
  _open = SUCCEEDED(hr);
  return hr;
}

HRESULT VvsSqliteTransaction::Commit(std::string& problem) {
  const HRESULT hr = _connection.Execute("COMMIT", problem);
  // A failed COMMIT may leave the transaction open (SQLITE_BUSY): the rollback ends it.
  if (SUCCEEDED(hr)) _open = false;
  return hr;
}
