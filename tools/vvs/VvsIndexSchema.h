// VvsIndexSchema: the tables of the vault index and the steps from each older layout to
// this program's.
//
// The layout's version is the database's user_version (0: a new, empty file). Version 1:
//   documents(path TEXT PRIMARY KEY, url, store, size, md5, mode, mtime_ns, stored_at_ns)
// path is the vault path ("/"-separated, relative to the folder put), size in bytes, md5
// 32 lower-case hex digits, mode the file's permission bits, mtime_ns its modification
// time and stored_at_ns when the store confirmed it, both in nanoseconds since 1970 UTC.
// Version 2 adds the folders put, so that empty ones come back and every folder gets its
// mode and time again:
//   folders(path TEXT PRIMARY KEY, mode, mtime_ns, stored_at_ns)
// Version 3 adds the streams a put is sending, recorded before the send so that a put
// that dies before it records them leaves a trace (vvs verify --orphans):
//   pending(url TEXT PRIMARY KEY, path, store, size, md5, mode, mtime_ns, started_at_ns,
//           owner)
// store and md5 are "" until known, started_at_ns is when the put began its send, owner
// the name of the put's lock file (VvsIndexOwnerLock).
// Stateless.
#pragma once

#include <string>

#include "VvsSqliteConnection.h"

class VvsIndexSchema {
 public:
  static constexpr int kVersion = 3;

  // Brings the database to kVersion: every step from its version on, in one write
  // transaction, so that a failure leaves it as it was and two processes never both
  // migrate. STG_E_INVALIDFUNCTION, naming the file, for a version newer than kVersion
  // (written by a newer vvs: it is left alone); else VvsSqliteConnection's codes.
  static HRESULT Apply(VvsSqliteConnection& connection, std::string& problem);
  // The database's version, read without a transaction.
  static HRESULT Version(VvsSqliteConnection& connection, int& version, std::string& problem);
};
