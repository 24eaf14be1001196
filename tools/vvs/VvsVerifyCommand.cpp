/*
 * Checks the documents of the vault index against their stores, or with --orphans lists and
 * settles streams that were sent but not recorded. A plain run narrows the documents in stages: an
 * unusable URL, a missing record or a differing record settles a document early, and the rest are
 * read back, large files by a helper of their own. The stages share vectors linked by position, so
 * an entry of a shorter list leads back to its document through a vector of positions. Verdicts
 * are printed once all stages are over, and a document that is not ok makes the exit code 1.
 */
#include "VvsVerifyCommand.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "KROListPtrKROVVSUrl.h"
#include "KROOmxList.h"
#include "KROPLMxStreamRecordService.h"
#include "KROPLMxTicketServices.h"
#include "KROPLMxVVSUtility.h"
#include "KROThreadError.h"
#include "VvsCountingSink.h"
#include "VvsExitCode.h"
#include "VvsHost.h"
#include "VvsIndexLocation.h"
#include "VvsIndexLookup.h"
#include "VvsLargeFileReadBack.h"
#include "VvsOptions.h"
#include "VvsOrphans.h"
#include "VvsOutput.h"
#include "VvsPlainCheckout.h"
#include "VvsQuotedName.h"
#include "VvsVerifyMonitor.h"
#include "VvsWallClock.h"

namespace {

// kUnchecked doubles as the starting value: while the stages run it means that no verdict has been
// reached, and what is left of it at the end is reported as it stands.
enum class Status { kUnchecked, kOk, kDamaged, kMissing };

// The words are part of the printed results and of the JSON, so scripts may depend on them.
const char* StatusText(Status status) {
  switch (status) {
    case Status::kOk: return "ok";
    case Status::kDamaged: return "damaged";
    case Status::kMissing: return "missing";
    case Status::kUnchecked: break;
  }
  return "unchecked";
}

struct Outcome {
  Status status = Status::kUnchecked;
  std::string why;
};

// Reads the streams of urls (positions: their documents) back from their stores, one
// checksummed checkout per store, and sets each document's outcome.
void ReadBack(const KROOmxArray<KROVVSUrl>& urls, const std::vector<std::size_t>& positions,
              const std::vector<std::uint64_t>& sizes, std::vector<Outcome>& outcomes) {
  // Nothing is written to a target, so the same URLs serve as sources and as targets; only the
  // grouping by store is wanted.
  KROOmxList<KROPLMxVVSURLsPerStoreItem> stores;
  if (FAILED(KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(urls, urls, stores, true))) {
    for (std::size_t k : positions)
      outcomes[k] = {Status::kDamaged, "its store cannot be asked (see the store settings)"};
    return;
  }
  std::unordered_map<std::string, std::size_t> byName;  // stream name -> position in urls
  // The array counts from 1, but the map holds positions from 0, to match positions and sizes.
  for (int i = 1; i <= urls.Size(); ++i) {
    KROUnicodeString name;
    if (SUCCEEDED(GetMarshalledZUBUrl(urls[i], name)))
      byName.emplace(name.str(), static_cast<std::size_t>(i - 1));
  }
  for (int s = 1; s <= stores.Size(); ++s) {
    KROUnicodeString store, ticket, actionUrl;
    KROOmxArray<KROVVSUrl> held, same;
    stores[s].getValues(store, ticket, actionUrl, held, same);
    // A new sink and monitor for each store keep the byte counts and errors of one checkout apart
    // from those of the next.
    VvsCountingSink sink;
    VvsVerifyMonitor monitor;
    std::string requestText;
    // A failed request does not settle the streams by itself: each is judged below by what
    // arrived, and hr only helps to choose the wording.
    const HRESULT hr = VvsPlainCheckout::Run(ticket, actionUrl, sink, true, monitor, requestText);
    for (int i = 1; i <= held.Size(); ++i) {
      KROUnicodeString name;
      if (FAILED(GetMarshalledZUBUrl(held[i], name))) continue;
      const auto found = byName.find(name.str());
      if (found == byName.end()) continue;
      // Two steps lead to the document: the name gives the place in urls, and positions gives the
      // document. If only documents 1 and 3 are read back, the second URL has place 1, and
      // positions[1] is 3.
      Outcome& outcome = outcomes[positions[found->second]];
      const std::string error = monitor.ErrorOf(name.str());
      std::uint64_t bytes = 0;
      // bytes stays 0 if nothing came for the stream, and the message below then reports 0 bytes
      // read.
      const bool received = sink.Received(name.str(), bytes);
      // A reported error goes first, since a stream can arrive in full length and still fail its
      // checksum.
      if (!error.empty()) {
        outcome = {Status::kDamaged, error};
      } else if (!received || bytes != sizes[found->second]) {
        // The request's own text explains more than a byte count when the whole checkout failed;
        // otherwise the text reads like "read back 100 of its 512 bytes".
        outcome = {Status::kDamaged, FAILED(hr) && !requestText.empty()
                                         ? requestText
                                         : "read back " + std::to_string(bytes) + " of its " +
                                               std::to_string(sizes[found->second]) + " bytes"};
      } else {
        outcome = {Status::kOk, {}};
      }
    }
  }
}

void PrintOrphan(bool json, const VvsOrphans::Finding& f) {
  if (json) {
    VvsOutput::JsonLine({{"path", f.row.path},
                         {"url", f.row.url},
                         {"store", f.row.store},
                         {"status", VvsOrphans::StatusText(f.status)},
                         {"error", f.why}});
    return;
  }
  // The path is quoted so that unusual characters in it cannot upset the tab-separated line; the
  // JSON form above takes it as it is.
  std::fprintf(VvsOutput::Results(), "%s\t%s\t%s\n", VvsQuotedName::Quote(f.row.path).c_str(),
               VvsOrphans::StatusText(f.status), f.row.url.c_str());
}

// `verify --orphans`: the streams of puts that died before they recorded them.
int RunOrphans(bool adopt, bool json) {
  // The order matters: the index is opened first, then the host, then the orphans are found and,
  // if asked, adopted. Results are printed only after all of this has succeeded, so an "adopted"
  // line is not printed for an adoption that failed.
  std::filesystem::path file;
  std::string problem;
  VvsIndex index;
  HRESULT hr = VvsIndexLocation::File(file, problem);
  if (SUCCEEDED(hr)) hr = index.Open(file, VvsIndex::Mode::kExisting, problem);
  if (FAILED(hr)) {
    VvsOutput::Error("vault index", problem.empty() ? VvsOutput::Result(hr) : problem);
    return 1;
  }
  // S_FALSE is a success code and passes the FAILED test above, so it needs this test of its own.
  // The host is not opened in that case.
  if (hr == S_FALSE) return 0;  // no index, no put ever ran
  VvsHost host;
  if (!host.OpenOrReport()) return host.FailureExitCode();
  VvsOrphans orphans(index);
  hr = orphans.Find(problem);
  if (SUCCEEDED(hr) && adopt) {
    // The clock is read once, so the whole adoption is given a single time.
    const std::int64_t now = VvsWallClock::NowNs();
    hr = orphans.Adopt(now, problem);
  }
  // Reached by a failure of Find as well as of Adopt. An empty problem falls back to the words of
  // the result code.
  if (FAILED(hr)) {
    VvsOutput::Error("vault index", problem.empty() ? VvsOutput::Result(hr) : problem,
                     "nothing was recorded");
    return 1;
  }
  // Comes only after Find and any adoption have succeeded; on a failure the function has returned
  // with the locks untouched by this call.
  orphans.RemoveStaleLocks();
  for (const VvsIndexPending& row : orphans.Dropped())
    VvsOutput::Step(VvsQuotedName::Quote(row.path) + ": " + row.url +
                    " was never stored; its trace is taken out of the index");
  if (orphans.Running() != 0)
    VvsOutput::Step(std::to_string(orphans.Running()) +
                    " streams of puts still running are left to them");
  int failures = 0;
  // Each finding gets its result line whatever its status; the switch decides only what else is
  // said and whether it counts as a failure.
  for (const VvsOrphans::Finding& f : orphans.Findings()) {
    PrintOrphan(json, f);
    switch (f.status) {
      // Settled in this run, so there is nothing to complain about.
      case VvsOrphans::Status::kAdopted: break;
      case VvsOrphans::Status::kOrphan:
        VvsOutput::Error(f.row.path, "orphan: " + f.why,
                         "record it with 'vvs verify --orphans --adopt'");
        ++failures;
        break;
      case VvsOrphans::Status::kSuperseded:
        // With --adopt the matter is closed and a note is enough. Without it the stream still
        // waits for a decision, so it counts towards exit code 1.
        if (adopt) {
          VvsOutput::Note(f.row.path, "superseded: " + f.why + ": " + f.row.url);
        } else {
          VvsOutput::Error(f.row.path, "superseded: " + f.why,
                           "settle it with 'vvs verify --orphans --adopt'");
          ++failures;
        }
        break;
      case VvsOrphans::Status::kDamaged:
      case VvsOrphans::Status::kUnchecked:
        VvsOutput::Error(f.row.path, std::string(VvsOrphans::StatusText(f.status)) + ": " + f.why,
                         "its note is kept for a later run");
        // Counted even with --adopt, because these streams remain unsettled after the run.
        ++failures;
        break;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

// Run hands this function to ParseCommand as the help to show. VVS_COMMON_HELP expands next to the
// literal before it, so the whole text reaches fputs as one string. The statuses and exit
// conditions described here must be kept in step with StatusText and the two run functions.
void VvsVerifyCommand::Help() {
  std::fputs(
      "usage: vvs verify [--json] [-q | -v] [--from FILE] [VAULT-PATH...]\n"
      "       vvs verify --orphans [--adopt] [--json] [-q | -v]\n"
      "\n"
      "Reads every document the vault index holds at or under the vault paths (all of\n"
      "them when none is given) back from its store, checking its size and its MD5\n"
      "against what the store recorded and what the index holds, and writes nothing.\n"
      "Prints one line per document: its vault path and \"ok\", \"damaged\" or\n"
      "\"missing\", tab-separated (\"unchecked\" when a store could not be asked);\n"
      "standard error says what is wrong with each stream that is not ok. Large files\n"
      "are read back one at a time into a private folder under the large-file working\n"
      "root (a clone where the file system can, else a copy) and removed.\n"
      "\n"
      "With --orphans, looks instead for streams that a put sent but did not record\n"
      "because it died first (killed, interrupted, or unable to write the index): a put\n"
      "notes each stream in the index before its send. Puts still running are left\n"
      "alone. Prints one line per such stream: its vault path, \"orphan\" (a store\n"
      "holds it as it was put), \"superseded\" (so, but a document stored since holds\n"
      "the vault path), \"damaged\" (held with another size or MD5) or \"unchecked\"\n"
      "(its store could not be asked), and its URL, tab-separated. A stream no store\n"
      "holds was never stored: its note is taken out (said with -v). No stream is ever\n"
      "removed.\n"
      "\n"
      "  --json     print one JSON object per document instead:\n"
      "             {\"path\", \"url\", \"store\", \"status\", \"error\"}\n"
      "  --orphans  look for streams stored but not recorded, as above\n"
      "  --adopt    with --orphans: record each orphan as the document at its vault\n"
      "             path (\"adopted\"); a superseded one is left in its store and its\n"
      "             note taken out, the newer document kept\n"
      "  --from FILE  also verify the vault paths listed in FILE (\"-\": standard\n"
      "               input), one a line; a line starting with a double quote is a\n"
      "               quoted name\n" VVS_COMMON_HELP(
          "a stream is damaged or missing or a path unknown\n"
          "(with --orphans: a stream is left to adopt, damaged or unchecked)"),
      VvsOutput::Results());
}

int VvsVerifyCommand::Run(int argc, char** argv) {
  VvsOptions options;
  int exitCode = 0;
  if (!options.ParseCommand(argc, argv, "verify",
                            {{"json", false}, {"from", true}, {"orphans", false}, {"adopt", false}},
                            &Help, exitCode))
    return exitCode;
  // Wrong usage exits with 2, which keeps it apart from 1, the code for documents or streams that
  // are not in order.
  if (options.Has("adopt") && !options.Has("orphans")) {
    VvsOutput::Usage("verify", "--adopt goes with --orphans");
    return 2;
  }
  if (options.Has("orphans")) {
    if (!options.Arguments().empty()) {
      VvsOutput::Usage("verify", "--orphans looks at the whole vault: it takes no VAULT-PATH");
      return 2;
    }
    return RunOrphans(options.Has("adopt"), options.Has("json"));
  }
  VvsIndexLookup lookup;
  // A status other than 0 is already the exit code to return.
  if (const int status = lookup.Find("verify", options.Arguments(), true, false); status != 0)
    return status;
  const std::vector<VvsIndexDocument>& documents = lookup.Documents();
  // Paths that the index does not hold start the failure count, so one mistyped path gives exit
  // code 1 even if every document found is ok.
  int failures = lookup.SayNotHeld(options.Arguments());
  // With no document to check, the host is never opened.
  if (documents.empty()) return failures == 0 ? 0 : 1;

  VvsHost host;
  if (!host.OpenOrReport()) return host.FailureExitCode();
  // Given its full size at once, because list keeps pointers to the elements; a vector that grew
  // would move them and leave the pointers dangling.
  std::vector<KROVVSUrl> urls(documents.size());
  KROListPtrKROVVSUrl list;
  std::vector<Outcome> outcomes(documents.size());
  for (std::size_t k = 0; k < documents.size(); ++k) {
    // The verdict is set now, but the URL is still appended below. Leaving it out would shift the
    // later entries, and records[k] would no longer belong to documents[k].
    if (FAILED(urls[k].FromString(KROUnicodeString(documents[k].url))))
      outcomes[k] = {Status::kDamaged, "the vault index holds no usable URL for it"};
    list.Append(&urls[k]);
  }
  // What the stores recorded, one question per store: a stream none holds is missing,
  // one recorded otherwise than it was put is damaged; the others are read back.
  std::vector<KROPLMxStreamRecord> records;
  const HRESULT looked = KROPLMxStreamRecordService::GetStreamRecords(list, records);
  // A failure other than "some stream not found" says a store could not be asked: a
  // stream not found is then not known to be missing.
  const std::string unasked = FAILED(looked) && looked != E_FAIL
                                  ? KROThreadError::TextFor(looked, {}).str()
                                  : std::string();
  // toRead, positions and sizes are filled together, one entry each per stream, and so are large
  // and largePositions. An entry added to one without the others would credit a result to the
  // wrong document.
  KROOmxArray<KROVVSUrl> toRead;
  std::vector<std::size_t> positions;
  std::vector<std::uint64_t> sizes;
  std::vector<VvsReadBackItem> large;
  std::vector<std::size_t> largePositions;
  for (std::size_t k = 0; k < documents.size(); ++k) {
    // Skips documents already settled by an unusable URL, so that their more exact reason is not
    // overwritten.
    if (outcomes[k].status != Status::kUnchecked) continue;
    const VvsIndexDocument& d = documents[k];
    // The size test comes first because it guards the access to records[k]: without one record per
    // document, no record can be trusted to match, and all remaining documents count as not found.
    if (records.size() != documents.size() || !records[k].found) {
      outcomes[k] = unasked.empty() ? Outcome{Status::kMissing, "no store holds its stream"}
                                    : Outcome{Status::kUnchecked,
                                              "not found in the stores that answered: " + unasked};
    } else if (records[k].largeFileStore) {
      // Large files skip the comparison with the store's record; their expected size and MD5 go
      // along for the read-back to check.
      large.push_back({d.path, d.url, d.size, d.md5, false, false, {}});
      largePositions.push_back(k);
    } else if (records[k].size != d.size ||
               (!(records[k].md5 == KROMD5::DEFAULT_KROMD5) && records[k].md5.ToHex() != d.md5)) {
      // A recorded MD5 equal to DEFAULT_KROMD5 is not compared, so such a stream is judged at this
      // point by its size alone. A mismatch here settles the document without reading the stream.
      outcomes[k] = {Status::kDamaged, "store " + records[k].place.str() +
                                           " recorded another size or MD5 than was put"};
    } else {
      // The record agrees with the index, but that says nothing about the stored bytes themselves,
      // so the stream is still read back.
      toRead.Append(urls[k]);
      positions.push_back(k);
      sizes.push_back(d.size);
    }
  }
  // Sets the outcomes through positions; documents settled earlier are not in that vector and keep
  // their verdicts.
  if (!toRead.IsEmpty()) ReadBack(toRead, positions, sizes, outcomes);
  VvsLargeFileReadBack::Run(host, large);
  for (std::size_t j = 0; j < large.size(); ++j) {
    // A file whose read-back was never tried is not known to be bad, so it is reported as
    // unchecked, not as damaged.
    outcomes[largePositions[j]] = large[j].ok      ? Outcome{Status::kOk, {}}
                                  : large[j].tried ? Outcome{Status::kDamaged, large[j].why}
                                                   : Outcome{Status::kUnchecked, large[j].why};
  }

  const bool json = options.Has("json");
  // Printing follows the order of documents, not the order in which stores answered or large files
  // were read.
  for (std::size_t k = 0; k < documents.size(); ++k) {
    const VvsIndexDocument& d = documents[k];
    const Outcome& o = outcomes[k];
    // The inner parentheses build a std::string first; without them two character pointers would
    // be added, which does not compile.
    if (o.status != Status::kOk) VvsOutput::Error(d.path, StatusText(o.status) + (": " + o.why));
    // An unchecked document counts as a failure too, so exit code 0 means that every document was
    // read back and found in order.
    if (o.status == Status::kDamaged || o.status == Status::kMissing ||
        o.status == Status::kUnchecked)
      ++failures;
    if (json) {
      VvsOutput::JsonLine({{"path", d.path},
                           {"url", d.url},
                           {"store", d.store},
                           {"status", StatusText(o.status)},
                           {"error", o.why}});
    } else {
      std::fprintf(VvsOutput::Results(), "%s\t%s\n", VvsQuotedName::Quote(d.path).c_str(),
                   StatusText(o.status));
    }
  }
  return failures == 0 ? 0 : 1;
}
