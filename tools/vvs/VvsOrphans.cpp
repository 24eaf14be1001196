/*
 * Settles the pending rows of puts that are gone. Find reads the rows, tries each owner's lock,
 * reads the rows again and sorts them into findings, rows to drop and a count left to running
 * puts. Adopt then hands the usable findings to the index, and RemoveStaleLocks deletes lock files
 * that no row names. They run in that order, since each builds on what the one before left, and
 * the locks taken stay in _gone in between.
 */
#include "VvsOrphans.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "KROListPtrKROVVSUrl.h"
#include "KROPLMxStreamRecordService.h"
#include "KROThreadError.h"

const char* VvsOrphans::StatusText(Status status) {
  switch (status) {
    case Status::kOrphan: return "orphan";
    case Status::kAdopted: return "adopted";
    case Status::kSuperseded: return "superseded";
    case Status::kDamaged: return "damaged";
    case Status::kUnchecked: break;
  }
  return "unchecked";
}

// Sorts owners into _gone and _unusable; an owner in neither map counts as still running. Find
// passes _rows itself as rows, which works because the loop is finished before FindPending fills
// _rows again.
HRESULT VvsOrphans::TakeOwners(const std::vector<VvsIndexPending>& rows, std::string& problem) {
  for (const VvsIndexPending& row : rows) {
    // Several rows can name the same owner, whose lock is tried only once.
    if (_gone.count(row.owner) != 0 || _unusable.count(row.owner) != 0) continue;
    VvsIndexOwnerLock lock;
    std::string why;
    // S_OK means the lock is now held here. Another success code leaves the owner out of both
    // maps, so its rows are not touched.
    const HRESULT hr = lock.TakeIfFree(_index.File(), row.owner, why);
    // A name vvs does not make was never a running put's: no one holds it.
    if (hr == S_OK || hr == E_INVALIDARG)
      _gone.emplace(row.owner, std::move(lock));
    else if (FAILED(hr))
      _unusable.emplace(row.owner, why);
  }
  // Read again with the locks held: a put that ended meanwhile has taken its rows out.
  return _gone.empty() && _unusable.empty() ? S_OK : _index.FindPending(_rows, problem);
}

HRESULT VvsOrphans::Find(std::string& problem) {
  _findings.clear();
  _dropped.clear();
  _running = 0;
  HRESULT hr = _index.FindPending(_rows, problem);
  if (SUCCEEDED(hr)) hr = TakeOwners(_rows, problem);
  if (FAILED(hr)) return hr;
  std::vector<VvsIndexPending> theirs;
  for (VvsIndexPending& row : _rows) {
    if (_gone.count(row.owner) != 0) {
      theirs.push_back(std::move(row));
    } else if (const auto unusable = _unusable.find(row.owner); unusable != _unusable.end()) {
      _findings.push_back({std::move(row), Status::kUnchecked,
                           "cannot tell whether its put still runs: " + unusable->second});
    } else {
      ++_running;  // its put holds its lock, or started after the first look
    }
  }
  _rows.clear();
  hr = Classify(theirs, problem);
  // Rows are taken out of the index only after the whole classification succeeded; if it failed
  // midway, they stay pending there.
  if (SUCCEEDED(hr) && !_dropped.empty()) {
    std::vector<std::string> urls;
    for (const VvsIndexPending& row : _dropped) urls.push_back(row.url);
    hr = _index.ForgetPending(urls, problem);
  }
  std::sort(_findings.begin(), _findings.end(), [](const Finding& a, const Finding& b) {
    return a.row.path != b.row.path ? a.row.path < b.row.path : a.row.url < b.row.url;
  });
  return hr;
}

HRESULT VvsOrphans::Classify(std::vector<VvsIndexPending>& rows, std::string& problem) {
  if (rows.empty()) return S_OK;
  // The list is given the addresses of these elements, so the vector gets its full size at once
  // and never moves them.
  std::vector<KROVVSUrl> urls(rows.size());
  KROListPtrKROVVSUrl list;
  std::vector<std::size_t> asked;  // positions in rows, in list order
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // A row without a usable URL gets its finding here and is not asked about. With rows 0, 1 and
    // 2 and a bad URL in row 1, asked is {0, 2}, and records[1] belongs to row 2.
    if (FAILED(urls[k].FromString(KROUnicodeString(rows[k].url)))) {
      _findings.push_back(
          {std::move(rows[k]), Status::kUnchecked, "the vault index holds no usable URL for it"});
      continue;
    }
    list.Append(&urls[k]);
    asked.push_back(k);
    paths.push_back(rows[k].path);
  }
  if (asked.empty()) return S_OK;
  // What the stores recorded, one question per store.
  std::vector<KROPLMxStreamRecord> records;
  const HRESULT looked = KROPLMxStreamRecordService::GetStreamRecords(list, records);
  // A failure other than "some stream not found" says a store could not be asked: a
  // stream not found is then not known to be unstored.
  const std::string unasked = FAILED(looked) && looked != E_FAIL
                                  ? KROThreadError::TextFor(looked, {}).str()
                                  : std::string();
  std::vector<VvsIndexDocument> documents;
  // The documents that now hold the same vault paths are needed below to tell a superseded stream
  // from an orphan.
  HRESULT hr = _index.Find(paths, documents, problem);
  if (FAILED(hr)) return hr;
  std::unordered_map<std::string, std::int64_t> storedAt;  // vault path -> stored_at_ns
  for (const VvsIndexDocument& d : documents) storedAt.emplace(d.path, d.storedAtNs);

  for (std::size_t i = 0; i < asked.size(); ++i) {
    VvsIndexPending& row = rows[asked[i]];
    // A row is dropped only when no store failed to answer. Otherwise it is reported as unchecked
    // and stays in the index.
    if (records.size() != asked.size() || !records[i].found) {
      if (unasked.empty())
        _dropped.push_back(std::move(row));
      else
        _findings.push_back({std::move(row), Status::kUnchecked,
                             "not found in the stores that answered: " + unasked});
      continue;
    }
    const KROPLMxStreamRecord& record = records[i];
    const std::string store = record.place.str();
    // The default MD5 value stands for a store that recorded none.
    const bool md5Known = !(record.md5 == KROMD5::DEFAULT_KROMD5);
    // The row moves into the finding here; from now on it is reached through r.
    Finding finding{std::move(row), Status::kOrphan, {}};
    VvsIndexPending& r = finding.row;
    r.store = store;
    // The size is compared in every case, the MD5 only when both sides have one. If just the store
    // lacks it, a matching size is enough and the row keeps its own MD5.
    if (record.size != r.size || (md5Known && !r.md5.empty() && record.md5.ToHex() != r.md5)) {
      finding.status = Status::kDamaged;
      finding.why = "store " + store + " holds it with another size or MD5 than was put (" +
                    std::to_string(record.size) + " bytes, not " + std::to_string(r.size) + ")";
    } else if (!md5Known && r.md5.empty()) {
      finding.status = Status::kUnchecked;
      finding.why = "store " + store + " recorded no MD5 of it: it cannot be checked";
    } else {
      // The store's MD5 is known here, because the case where both are missing was handled above.
      if (r.md5.empty()) r.md5 = record.md5.ToHex();
      const auto held = storedAt.find(r.path);
      // Only a strictly later document supersedes: for a row started at 100, one stored at 101
      // does, one stored at 100 does not.
      if (held != storedAt.end() && held->second > r.startedAtNs) {
        finding.status = Status::kSuperseded;
        finding.why =
            "a document stored since holds its vault path; its stream stays in store " + store;
      } else {
        finding.why = "store " + store + " holds it, but the vault index does not record it";
      }
    }
    _findings.push_back(std::move(finding));
  }
  return S_OK;
}

// Superseded rows are sent along with the orphans, and the index's outcome replaces the status
// Find gave. Damaged and unchecked findings are left as they are.
HRESULT VvsOrphans::Adopt(std::int64_t storedAtNs, std::string& problem) {
  std::vector<VvsIndexPending> settled;
  std::vector<std::size_t> positions;
  for (std::size_t k = 0; k < _findings.size(); ++k) {
    const Status status = _findings[k].status;
    if (status != Status::kOrphan && status != Status::kSuperseded) continue;
    // The row is copied, not moved, because the finding is still reported afterwards.
    settled.push_back(_findings[k].row);
    positions.push_back(k);
  }
  if (settled.empty()) return S_OK;
  std::vector<VvsIndex::Adoption> outcomes;
  const HRESULT hr = _index.Adopt(settled, storedAtNs, outcomes, problem);
  if (FAILED(hr)) return hr;
  // Findings are only marked in the loop and erased after it, since erasing at once would shift
  // the later positions.
  std::vector<bool> gone(_findings.size(), false);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    Finding& finding = _findings[positions[i]];
    switch (outcomes[i]) {
      case VvsIndex::Adoption::kAdopted:
        finding.status = Status::kAdopted;
        finding.why.clear();
        break;
      case VvsIndex::Adoption::kSuperseded:
        finding.status = Status::kSuperseded;
        finding.why = "a document stored since holds its vault path; its stream stays in store " +
                      finding.row.store;
        break;
      case VvsIndex::Adoption::kGone: gone[positions[i]] = true; break;
    }
  }
  // Settled by another command meanwhile: not this one's to report.
  std::size_t k = 0;
  // The predicate ignores its argument and reads gone by a running position, so it depends on
  // remove_if visiting the findings once each, front to back. k is captured by reference, so
  // copies of the predicate share the count.
  _findings.erase(
      std::remove_if(_findings.begin(), _findings.end(), [&](const Finding&) { return gone[k++]; }),
      _findings.end());
  return S_OK;
}

// Works as far as it can and reports nothing: if the rows cannot be read, it removes no file,
// because it could not tell which owners are still named.
void VvsOrphans::RemoveStaleLocks() {
  std::vector<VvsIndexPending> rows;
  std::string problem;
  if (FAILED(_index.FindPending(rows, problem))) return;
  std::set<std::string> named;
  for (const VvsIndexPending& row : rows) named.insert(row.owner);
  // An owner whose damaged or unchecked rows remain in the index is still named, so its lock file
  // stays.
  for (auto& [owner, lock] : _gone) {
    if (named.count(owner) == 0) lock.Remove(problem);
  }
  // Puts that died before they wrote a row: their files name no row at all.
  std::vector<std::string> files;
  if (FAILED(VvsIndexOwnerLock::List(_index.File(), files, problem))) return;
  for (const std::string& file : files) {
    if (named.count(file) != 0 || _gone.count(file) != 0) continue;
    VvsIndexOwnerLock lock;
    // Taking the lock first keeps the file of a put that is running but has no row yet.
    if (lock.TakeIfFree(_index.File(), file, problem) == S_OK) lock.Remove(problem);
  }
}
