/*
 * Reads and writes the documents, folders and pending tables of the vault index through prepared
 * SQLite statements. Open must succeed first: it sets _open, without which the reads give empty
 * lists and the writes E_FAIL. A write begins a transaction, steps its statements row by row,
 * carries the first failure in hr past the remaining steps and commits only at the end. A stream's
 * row goes in by RecordPending and leaves by Record (by owner), or by Adopt or ForgetPending (by
 * URL).
 */
#include "VvsIndex.h"

#include <chrono>
#include <map>
#include <thread>

#include "VvsIndexLocation.h"
#include "VvsIndexSchema.h"
#include "VvsSqliteTransaction.h"

namespace {

// ReadDocument takes these columns by position, counted from 0, so a change of order here needs
// the same change there. FindIn appends its WHERE or ORDER BY, so the text must end after the
// table name.
constexpr const char* kDocuments =
    "SELECT path, url, store, size, md5, mode, mtime_ns, stored_at_ns FROM documents";
constexpr const char* kFolders = "SELECT path, mode, mtime_ns, stored_at_ns FROM folders";

VvsIndexFolder ReadFolder(const VvsSqliteStatement& row) {
  VvsIndexFolder folder;
  folder.path = row.Text(0);
  folder.mode = static_cast<std::uint32_t>(row.Integer(1));
  folder.mtimeNs = row.Integer(2);
  folder.storedAtNs = row.Integer(3);
  return folder;
}

// Parameters count from 1, result columns from 0: url is bound as 2 here and read as Text(1). OR
// REPLACE lets a new put of the same path take over the old row instead of failing.
constexpr const char* kInsertDocument =
    "INSERT OR REPLACE INTO documents"
    " (path, url, store, size, md5, mode, mtime_ns, stored_at_ns)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

HRESULT BindDocument(VvsSqliteStatement& insert, const VvsIndexDocument& d) {
  // SQLite accepts no new bindings on a statement that has been stepped until it is reset; callers
  // bind the same statement for row after row.
  insert.Reset();
  HRESULT hr = insert.Bind(1, d.path);
  if (SUCCEEDED(hr)) hr = insert.Bind(2, d.url);
  if (SUCCEEDED(hr)) hr = insert.Bind(3, d.store);
  if (SUCCEEDED(hr)) hr = insert.Bind(4, static_cast<std::int64_t>(d.size));
  if (SUCCEEDED(hr)) hr = insert.Bind(5, d.md5);
  if (SUCCEEDED(hr)) hr = insert.Bind(6, static_cast<std::int64_t>(d.mode));
  if (SUCCEEDED(hr)) hr = insert.Bind(7, d.mtimeNs);
  if (SUCCEEDED(hr)) hr = insert.Bind(8, d.storedAtNs);
  return hr;
}

// The pending query lists url before path, the reverse of kDocuments, so these positions are not
// those of ReadDocument.
VvsIndexPending ReadPending(const VvsSqliteStatement& row) {
  VvsIndexPending p;
  p.url = row.Text(0);
  p.path = row.Text(1);
  p.store = row.Text(2);
  p.size = static_cast<std::uint64_t>(row.Integer(3));
  p.md5 = row.Text(4);
  p.mode = static_cast<std::uint32_t>(row.Integer(5));
  p.mtimeNs = row.Integer(6);
  p.startedAtNs = row.Integer(7);
  p.owner = row.Text(8);
  return p;
}

// Runs statement once per value, each bound as parameter 1.
HRESULT StepForEach(VvsSqliteStatement& statement, const std::vector<std::string>& values,
                    std::string& problem) {
  // An empty list leaves S_OK; otherwise the last step's code is returned, which can be S_FALSE
  // for a statement that gives no row, so callers test with SUCCEEDED or FAILED and not against
  // S_OK.
  HRESULT hr = S_OK;
  for (const std::string& value : values) {
    statement.Reset();
    hr = statement.Bind(1, value);
    if (SUCCEEDED(hr)) hr = statement.Step(problem);
    if (FAILED(hr)) break;
  }
  return hr;
}

VvsIndexDocument ReadDocument(const VvsSqliteStatement& row) {
  VvsIndexDocument document;
  document.path = row.Text(0);
  document.url = row.Text(1);
  document.store = row.Text(2);
  document.size = static_cast<std::uint64_t>(row.Integer(3));
  document.md5 = row.Text(4);
  document.mode = static_cast<std::uint32_t>(row.Integer(5));
  document.mtimeNs = row.Integer(6);
  document.storedAtNs = row.Integer(7);
  return document;
}

}  // namespace

HRESULT VvsIndex::Open(const std::filesystem::path& file, Mode mode, std::string& problem) {
  // A second Open that fails or finds no file must not leave the object usable from the first.
  _open = false;
  std::error_code ec;
  if (mode == Mode::kExisting &&
      !std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
    return S_FALSE;
  HRESULT hr = S_OK;
  if (mode == Mode::kCreate) hr = VvsIndexLocation::MakeFolder(file, problem);
  if (SUCCEEDED(hr))
    hr = _connection.Open(file,
                          mode == Mode::kCreate ? VvsSqliteConnection::Mode::kCreate
                                                : VvsSqliteConnection::Mode::kReadWrite,
                          kBusyMilliseconds, problem);
  if (FAILED(hr)) return hr;
  // SQLite answers "busy" at once, not after its busy timeout, while another vvs turns a
  // new file to WAL: the first steps are tried again for as long as that timeout.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMilliseconds);
  for (;;) {
    problem.clear();
    // WAL: readers do not wait for the writer of another vvs, nor it for them.
    hr = _connection.Execute("PRAGMA journal_mode = WAL", problem);
    // The journal mode stays in the file, but synchronous belongs to the connection and has to be
    // set on every open.
    if (SUCCEEDED(hr)) hr = _connection.Execute("PRAGMA synchronous = FULL", problem);
    if (SUCCEEDED(hr)) hr = VvsIndexSchema::Apply(_connection, problem);
    // Success and failures other than busy leave at once. The clock is read after an attempt, so
    // at least one is made; busy ones repeat, 5 ms apart, until 10000 ms have passed.
    if (hr != STG_E_LOCKVIOLATION || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  _open = SUCCEEDED(hr);
  return hr;
}

// Runs one query per path and merges the rows in a map keyed by vault path. The template can be
// defined here because its instantiations, for documents and for folders, are in Find below.
template <typename Entry>
HRESULT VvsIndex::FindIn(const char* select, Entry (*read)(const VvsSqliteStatement&),
                         const std::vector<std::string>& paths, std::vector<Entry>& found,
                         std::string& problem) {
  VvsSqliteStatement all, under;
  HRESULT hr = _connection.Prepare((std::string(select) + " ORDER BY path").c_str(), all, problem);
  // "a" holds "a" and everything from "a/" up to, not including, "a0" ('0' follows '/').
  if (SUCCEEDED(hr))
    hr = _connection.Prepare(
        (std::string(select) + " WHERE path = ?1 OR (path >= ?2 AND path < ?3)").c_str(), under,
        problem);
  if (FAILED(hr)) return hr;
  // Asked for "a" and "a/b", the row "a/b/c" comes back from both queries and is kept once.
  // std::map compares the strings byte by byte, which gives the promised order.
  std::map<std::string, Entry> byPath;
  for (const std::string& path : paths) {
    VvsSqliteStatement& query = path.empty() ? all : under;
    query.Reset();
    if (!path.empty()) {
      hr = query.Bind(1, path);
      if (SUCCEEDED(hr)) hr = query.Bind(2, path + "/");
      // For "a" the range runs from "a/" to "a0": "a/x" falls inside, "a-x" sorts below it ('-'
      // precedes '/') and "ab" above it.
      if (SUCCEEDED(hr)) hr = query.Bind(3, path + "0");
      if (FAILED(hr)) return hr;
    }
    // Step gives S_OK for a row and S_FALSE after the last; a failure also ends the loop, hence
    // the check after it.
    while ((hr = query.Step(problem)) == S_OK) {
      Entry entry = read(query);
      byPath[entry.path] = std::move(entry);
    }
    if (FAILED(hr)) return hr;
  }
  found.reserve(byPath.size());
  for (auto& [path, entry] : byPath) found.push_back(std::move(entry));
  return S_OK;
}

HRESULT VvsIndex::Find(const std::vector<std::string>& paths,
                       std::vector<VvsIndexDocument>& documents, std::string& problem,
                       std::vector<VvsIndexFolder>* folders) {
  documents.clear();
  if (folders != nullptr) folders->clear();
  if (!_open) return S_OK;
  VvsSqliteTransaction transaction(_connection, VvsSqliteTransaction::Kind::kRead);
  HRESULT hr = transaction.Begin(problem);
  if (SUCCEEDED(hr)) hr = FindIn(kDocuments, &ReadDocument, paths, documents, problem);
  if (SUCCEEDED(hr) && folders != nullptr)
    hr = FindIn(kFolders, &ReadFolder, paths, *folders, problem);
  if (SUCCEEDED(hr)) hr = transaction.Commit(problem);
  return hr;
}

HRESULT VvsIndex::Record(const std::vector<VvsIndexDocument>& documents,
                         const std::vector<VvsIndexFolder>& folders, std::string& problem,
                         const std::string& settledOwner) {
  if (!_open) return E_FAIL;
  VvsSqliteTransaction transaction(_connection);
  HRESULT hr = transaction.Begin(problem);
  VvsSqliteStatement insert, insertFolder, settle;
  if (SUCCEEDED(hr)) hr = _connection.Prepare(kInsertDocument, insert, problem);
  if (SUCCEEDED(hr))
    hr = _connection.Prepare(
        "INSERT OR REPLACE INTO folders (path, mode, mtime_ns, stored_at_ns)"
        " VALUES (?1, ?2, ?3, ?4)",
        insertFolder, problem);
  for (const VvsIndexDocument& d : documents) {
    // Catches a failed Begin or Prepare as well as a failed row before this one, so no unprepared
    // statement is used.
    if (FAILED(hr)) break;
    hr = BindDocument(insert, d);
    if (SUCCEEDED(hr)) hr = insert.Step(problem);
  }
  for (const VvsIndexFolder& f : folders) {
    if (FAILED(hr)) break;
    insertFolder.Reset();
    hr = insertFolder.Bind(1, f.path);
    if (SUCCEEDED(hr)) hr = insertFolder.Bind(2, static_cast<std::int64_t>(f.mode));
    if (SUCCEEDED(hr)) hr = insertFolder.Bind(3, f.mtimeNs);
    if (SUCCEEDED(hr)) hr = insertFolder.Bind(4, f.storedAtNs);
    if (SUCCEEDED(hr)) hr = insertFolder.Step(problem);
  }
  // Sharing the transaction with the documents means that a crash leaves a stream either pending
  // or recorded, not both and not neither.
  if (SUCCEEDED(hr) && !settledOwner.empty()) {
    hr = _connection.Prepare("DELETE FROM pending WHERE owner = ?1", settle, problem);
    if (SUCCEEDED(hr)) hr = StepForEach(settle, {settledOwner}, problem);
  }
  if (FAILED(hr)) {
    // Bind takes no problem argument, so a failure there gets its text here; a text already set by
    // another step is kept.
    if (problem.empty()) problem = File().string() + ": cannot record what was stored";
    return hr;
  }
  return transaction.Commit(problem);
}

HRESULT VvsIndex::Forget(const std::vector<VvsIndexDocument>& documents,
                         const std::vector<VvsIndexFolder>& folders, std::string& problem) {
  if (!_open) return E_FAIL;
  VvsSqliteTransaction transaction(_connection);
  HRESULT hr = transaction.Begin(problem);
  VvsSqliteStatement forget, forgetFolder;
  if (SUCCEEDED(hr))
    hr = _connection.Prepare("DELETE FROM documents WHERE path = ?1 AND url = ?2", forget, problem);
  if (SUCCEEDED(hr))
    hr = _connection.Prepare("DELETE FROM folders WHERE path = ?1", forgetFolder, problem);
  // A row that no longer matches is no failure: if a/x was found with URL U1 and a later put
  // stored it as U2, the DELETE for U1 removes nothing and the loop goes on.
  for (const VvsIndexDocument& d : documents) {
    if (FAILED(hr)) break;
    forget.Reset();
    hr = forget.Bind(1, d.path);
    if (SUCCEEDED(hr)) hr = forget.Bind(2, d.url);
    if (SUCCEEDED(hr)) hr = forget.Step(problem);
  }
  for (const VvsIndexFolder& f : folders) {
    if (FAILED(hr)) break;
    forgetFolder.Reset();
    hr = forgetFolder.Bind(1, f.path);
    if (SUCCEEDED(hr)) hr = forgetFolder.Step(problem);
  }
  if (FAILED(hr)) {
    if (problem.empty()) problem = File().string() + ": cannot take the removed documents out";
    return hr;
  }
  return transaction.Commit(problem);
}

HRESULT VvsIndex::RecordPending(const std::vector<VvsIndexPending>& rows, std::string& problem) {
  if (!_open) return E_FAIL;
  VvsSqliteTransaction transaction(_connection);
  HRESULT hr = transaction.Begin(problem);
  VvsSqliteStatement insert;
  // Plain INSERT where the documents use OR REPLACE: a second row for one URL has to fail, and it
  // takes the whole batch with it, since Commit is not reached.
  if (SUCCEEDED(hr))
    hr = _connection.Prepare(
        "INSERT INTO pending"
        " (url, path, store, size, md5, mode, mtime_ns, started_at_ns, owner)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        insert, problem);
  for (const VvsIndexPending& p : rows) {
    if (FAILED(hr)) break;
    insert.Reset();
    hr = insert.Bind(1, p.url);
    if (SUCCEEDED(hr)) hr = insert.Bind(2, p.path);
    if (SUCCEEDED(hr)) hr = insert.Bind(3, p.store);
    if (SUCCEEDED(hr)) hr = insert.Bind(4, static_cast<std::int64_t>(p.size));
    if (SUCCEEDED(hr)) hr = insert.Bind(5, p.md5);
    if (SUCCEEDED(hr)) hr = insert.Bind(6, static_cast<std::int64_t>(p.mode));
    if (SUCCEEDED(hr)) hr = insert.Bind(7, p.mtimeNs);
    if (SUCCEEDED(hr)) hr = insert.Bind(8, p.startedAtNs);
    if (SUCCEEDED(hr)) hr = insert.Bind(9, p.owner);
    if (SUCCEEDED(hr)) hr = insert.Step(problem);
  }
  if (FAILED(hr)) {
    if (problem.empty()) problem = File().string() + ": cannot record the streams about to be sent";
    return hr;
  }
  return transaction.Commit(problem);
}

HRESULT VvsIndex::FindPending(std::vector<VvsIndexPending>& rows, std::string& problem) {
  rows.clear();
  if (!_open) return S_OK;
  VvsSqliteStatement select;
  HRESULT hr = _connection.Prepare(
      "SELECT url, path, store, size, md5, mode, mtime_ns, started_at_ns, owner FROM pending"
      " ORDER BY path, url",
      select, problem);
  if (FAILED(hr)) return hr;
  while ((hr = select.Step(problem)) == S_OK) rows.push_back(ReadPending(select));
  // The loop ends with S_FALSE after the last row; callers get S_OK for that.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT VvsIndex::Adopt(const std::vector<VvsIndexPending>& orphans, std::int64_t storedAtNs,
                        std::vector<Adoption>& outcomes, std::string& problem) {
  outcomes.clear();
  if (!_open) return E_FAIL;
  VvsSqliteTransaction transaction(_connection);
  HRESULT hr = transaction.Begin(problem);
  VvsSqliteStatement still, newer, insert, forget;
  if (SUCCEEDED(hr))
    hr = _connection.Prepare("SELECT 1 FROM pending WHERE url = ?1", still, problem);
  if (SUCCEEDED(hr))
    hr = _connection.Prepare("SELECT 1 FROM documents WHERE path = ?1 AND stored_at_ns > ?2", newer,
                             problem);
  if (SUCCEEDED(hr)) hr = _connection.Prepare(kInsertDocument, insert, problem);
  if (SUCCEEDED(hr))
    hr = _connection.Prepare("DELETE FROM pending WHERE url = ?1", forget, problem);
  for (const VvsIndexPending& p : orphans) {
    if (FAILED(hr)) break;
    // Read again under the write lock: another command may have settled it meanwhile.
    still.Reset();
    hr = still.Bind(1, p.url);
    if (SUCCEEDED(hr)) hr = still.Step(problem);
    if (hr == S_FALSE) {
      outcomes.push_back(Adoption::kGone);
      hr = S_OK;
      continue;
    }
    newer.Reset();
    if (SUCCEEDED(hr)) hr = newer.Bind(1, p.path);
    // Strictly later: for a row started at 100, a document stored at 150 stays, while one stored
    // at 100 or 90 is replaced.
    if (SUCCEEDED(hr)) hr = newer.Bind(2, p.startedAtNs);
    if (SUCCEEDED(hr)) hr = newer.Step(problem);
    if (FAILED(hr)) break;
    if (hr == S_OK) {
      outcomes.push_back(Adoption::kSuperseded);
    } else {
      // Positional, in the order VvsIndexDocument declares its members, so path comes before url
      // although the pending row has them the other way round. The document's time is storedAtNs,
      // not the start of the send.
      hr = BindDocument(insert,
                        {p.path, p.url, p.store, p.size, p.md5, p.mode, p.mtimeNs, storedAtNs});
      if (SUCCEEDED(hr)) hr = insert.Step(problem);
      // Added even when the insert failed; the failure branch below clears the list.
      outcomes.push_back(Adoption::kAdopted);
    }
    // Superseded rows go too, otherwise they would be found pending again.
    if (SUCCEEDED(hr)) hr = StepForEach(forget, {p.url}, problem);
  }
  if (FAILED(hr)) {
    outcomes.clear();
    if (problem.empty()) problem = File().string() + ": cannot record the orphaned streams";
    return hr;
  }
  return transaction.Commit(problem);
}

HRESULT VvsIndex::ForgetPending(const std::vector<std::string>& urls, std::string& problem) {
  if (!_open) return E_FAIL;
  VvsSqliteTransaction transaction(_connection);
  HRESULT hr = transaction.Begin(problem);
  VvsSqliteStatement forget;
  if (SUCCEEDED(hr))
    hr = _connection.Prepare("DELETE FROM pending WHERE url = ?1", forget, problem);
  // A URL that is not pending deletes nothing and still counts as done.
  if (SUCCEEDED(hr)) hr = StepForEach(forget, urls, problem);
  if (FAILED(hr)) {
    if (problem.empty()) problem = File().string() + ": cannot take the settled streams out";
    return hr;
  }
  return transaction.Commit(problem);
}
