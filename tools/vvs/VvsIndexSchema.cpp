/*
 * Brings an index database to the current layout by running the SQL steps it has not had yet, then
 * stamping it with the new version. Apply relies on Version twice: once without a lock, so that a
 * current index costs a single read, and once inside the write transaction, whose answer alone
 * decides which steps run.
 */
#include "VvsIndexSchema.h"

#include "VvsSqliteTransaction.h"

namespace {

// kSteps[v] brings version v to v + 1. A step, once released, never changes: indexes
// on users' disks were made by it.
const char* const kSteps[] = {
    "CREATE TABLE documents ("
    " path TEXT PRIMARY KEY NOT NULL,"
    " url TEXT NOT NULL,"
    " store TEXT NOT NULL,"
    " size INTEGER NOT NULL,"
    " md5 TEXT NOT NULL,"
    " mode INTEGER NOT NULL,"
    " mtime_ns INTEGER NOT NULL,"
    " stored_at_ns INTEGER NOT NULL"
    ") WITHOUT ROWID;",
    "CREATE TABLE folders ("
    " path TEXT PRIMARY KEY NOT NULL,"
    " mode INTEGER NOT NULL,"
    " mtime_ns INTEGER NOT NULL,"
    " stored_at_ns INTEGER NOT NULL"
    ") WITHOUT ROWID;",
    "CREATE TABLE pending ("
    " url TEXT PRIMARY KEY NOT NULL,"
    " path TEXT NOT NULL,"
    " store TEXT NOT NULL,"
    " size INTEGER NOT NULL,"
    " md5 TEXT NOT NULL,"
    " mode INTEGER NOT NULL,"
    " mtime_ns INTEGER NOT NULL,"
    " started_at_ns INTEGER NOT NULL,"
    " owner TEXT NOT NULL"
    ") WITHOUT ROWID;"
    "CREATE INDEX pending_by_owner ON pending (owner);",
};
// Apply's loop indexes kSteps up to kVersion - 1, so a step added without raising kVersion, or the
// reverse, must stop the build.
static_assert(sizeof(kSteps) / sizeof(kSteps[0]) == VvsIndexSchema::kVersion);

}  // namespace

HRESULT VvsIndexSchema::Version(VvsSqliteConnection& connection, int& version,
                                std::string& problem) {
  VvsSqliteStatement statement;
  HRESULT hr = connection.Prepare("PRAGMA user_version", statement, problem);
  if (SUCCEEDED(hr)) hr = statement.Step(problem);
  if (hr == S_OK) version = static_cast<int>(statement.Integer(0));
  // S_FALSE means no row came and version was not set; callers test only FAILED, so it has to
  // become a failure.
  return hr == S_FALSE ? E_FAIL : hr;
}

HRESULT VvsIndexSchema::Apply(VvsSqliteConnection& connection, std::string& problem) {
  int version = 0;
  HRESULT hr = Version(connection, version, problem);
  if (FAILED(hr)) return hr;
  if (version == kVersion) return S_OK;
  VvsSqliteTransaction transaction(connection);
  hr = transaction.Begin(problem);
  // Read again under the write lock: another vvs may have migrated it meanwhile.
  if (SUCCEEDED(hr)) hr = Version(connection, version, problem);
  if (FAILED(hr)) return hr;
  // Checked before the first step: a negative value would index in front of kSteps, and a larger
  // one would skip the loop and be stamped down to kVersion.
  if (version > kVersion || version < 0) {
    problem = connection.File().string() + ": the index has layout version " +
              std::to_string(version) + ", newer than this vvs knows (" + std::to_string(kVersion) +
              "); use a newer vvs, the index was left as it is";
    return STG_E_INVALIDFUNCTION;
  }
  // An index at version 1 runs kSteps[1] and kSteps[2] and gains folders and pending; a new file
  // at 0 runs all three.
  for (int step = version; step < kVersion; ++step) {
    hr = connection.Execute(kSteps[step], problem);
    if (FAILED(hr)) return hr;
  }
  const std::string stamp = "PRAGMA user_version = " + std::to_string(kVersion);
  hr = connection.Execute(stamp.c_str(), problem);
  if (SUCCEEDED(hr)) hr = transaction.Commit(problem);
  return hr;
}
