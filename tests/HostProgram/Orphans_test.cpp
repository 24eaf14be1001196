// Streams stored but not recorded: a put notes each stream in the vault index before its
// send; `vvs verify --orphans` finds the notes of puts that died before recording what
// they stored and, with --adopt, records those streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KROFileDescriptor.h"
#include "TestData.h"
#include "VerifyStatuses.h"
#include "VvsWorkspace.h"

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One connection to the index, as another program (or a vvs that died) uses it.
class Database {
 public:
  // sqlite3_open creates a missing file, so a Database opened before a put has made the index
  // would be an empty one, and its queries would then fail on unknown tables. Tests that query the
  // index therefore run a put first.
  explicit Database(const fs::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &_db), SQLITE_OK);
    // A statement that meets another process's lock retries for up to 10 seconds instead of
    // failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(_db, 10000);
  }
  ~Database() { sqlite3_close(_db); }
  // Not copyable, as two objects would close the same handle.
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one statement or several parted by semicolons and gathers the rows they give, in order; a
  // statement without a result adds none. An SQL error is reported as a non-fatal failure with its
  // text, and the caller goes on with the rows read so far.
  Rows Query(const std::string& sql) {
    Rows rows;
    char* error = nullptr;
    const int code = sqlite3_exec(
        _db, sql.c_str(),
        [](void* out, int n, char** values, char**) {
          std::vector<std::string> row;
          // Values arrive as text, so a count of zero is "0"; NULL becomes "" and cannot be told
          // from an empty string.
          for (int i = 0; i < n; ++i) row.emplace_back(values[i] ? values[i] : "");
          static_cast<Rows*>(out)->push_back(std::move(row));
          return 0;
        },
        &rows, &error);
    EXPECT_EQ(code, SQLITE_OK) << (error ? error : "") << "\n" << sql;
    // error stays null on success, which sqlite3_free accepts.
    sqlite3_free(error);
    return rows;
  }

 private:
  sqlite3* _db = nullptr;
};

// text as an SQL string literal.
std::string Literal(const std::string& text) {
  std::string quoted = "'";
  // A quote inside the text is doubled: it's becomes 'it''s'. Vault URLs need this, as they hold
  // quoted names themselves.
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// These names serve both as the owner column of a pending row and as a file name under Owners();
// the tests match notes to lock files by that equality.
const std::string kDead = std::string(32, 'D') + ".lock";   // its file is left, unlocked
const std::string kGone = std::string(32, '0') + ".lock";   // no file at all
const std::string kLive = std::string(32, 'A') + ".lock";   // held by the test: a running put
const std::string kStray = std::string(32, 'E') + ".lock";  // a put that died before any row

class Orphans : public testing::Test {
 protected:
  fs::path IndexFile() const { return ws.Settings() / "vault-index.sqlite"; }
  fs::path Owners() const { return ws.Settings() / "vault-index.owners"; }

  std::set<std::string> LockFiles() const {
    std::set<std::string> names;
    std::error_code ec;
    // With an error code a missing folder gives an empty set instead of an exception, so "no lock
    // files" also holds when the folder does not exist.
    for (const auto& entry : fs::directory_iterator(Owners(), ec))
      names.insert(entry.path().filename());
    return names;
  }

  // Puts the file, then turns its document into the note a put leaves when it dies
  // after the send: the stream stored, the index not recording it. Returns its URL.
  std::string Orphan(const std::string& path, const std::string& bytes, const std::string& owner) {
    ws.Write(path, bytes);
    const std::vector<std::string> urls = ws.Store({path});
    // An empty URL tells the caller that the put failed; the caller has to assert on it.
    if (urls.empty()) return {};
    Database db(IndexFile());
    // The INSERT must come before the DELETE because it copies from the row being deleted. The
    // note starts one second (1000000000 ns) before the document was stored, and its store and md5
    // are left empty. path and owner are pasted between quotes, so they must hold no quote.
    db.Query(
        "INSERT INTO pending (url, path, store, size, md5, mode, mtime_ns, started_at_ns, owner)"
        " SELECT url, path, '', size, '', mode, mtime_ns, stored_at_ns - 1000000000, '" +
        owner + "' FROM documents WHERE path = '" + path +
        "'; DELETE FROM documents WHERE path = '" + path + "';");
    return urls[0];
  }

  std::string Get(const std::string& path) {
    // A new folder for each call (out-1, out-2, ...) keeps a file fetched earlier from passing for
    // this one.
    const fs::path out = ws.Root() / ("out-" + std::to_string(++_gets));
    const VvsRun::Result get = ws.Vvs({"get", "--to", out.string(), path});
    EXPECT_EQ(get.exitCode, 0) << get.failure << get.err;
    return kro_test::ReadFile(out / path);
  }

  VvsWorkspace ws;
  int _gets = 0;
};

// A real crash: the test holds the index's write lock once the put's notes are in, so
// the put stores its stream and then waits to record it; it is killed there.
TEST_F(Orphans, APutKilledBeforeItRecordsLeavesAnOrphanThatIsAdopted) {
  // This put makes the index that db opens below, and gives the settled state to compare with.
  ws.Write("first.txt", "first\n");
  ASSERT_FALSE(ws.Store({"first.txt"}).empty());
  Database db(IndexFile());
  EXPECT_EQ(db.Query("SELECT count(*) FROM pending"), (Rows{{"0"}})) << "a put that ends settles";
  EXPECT_EQ(LockFiles(), std::set<std::string>{}) << "and removes its lock file";

  // 32 MiB (33554432 bytes) give the polling below time to see the note and stop the process while
  // it is still at work.
  const std::string bytes = RandomBytes(32u << 20, 11);
  ws.Write("big.bin", bytes);
  // -v brings the "recording 1 documents" line, and output to a file lets the test read that line
  // while the put still runs.
  VvsRun::Running put = ws.Start({"put", "-v", "big.bin"}, VvsRun::Output::kFile);
  ASSERT_GT(put.pid, 0) << put.failure;
  // One deadline of 60 seconds covers both waiting loops. A loop that runs out of time just ends;
  // the assertions after it then fail.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  Rows pending;
  while (pending.empty() && std::chrono::steady_clock::now() < deadline) {
    pending = db.Query("SELECT url, owner FROM pending");
    if (pending.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(pending.size(), 1u) << "the put noted its stream before the send";
  ::kill(put.pid, SIGSTOP);
  // The put is stopped while the lock is taken, so it cannot record its stream in between. BEGIN
  // IMMEDIATE takes the write lock right away; a plain BEGIN would wait until the first write.
  db.Query("BEGIN IMMEDIATE");
  ::kill(put.pid, SIGCONT);
  const fs::path err = ws.Root() / "capture" / "stderr";
  while (!Contains(kro_test::ReadFile(err), "recording 1 documents") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(put.pid, SIGKILL);
  // The put is reaped before the ROLLBACK frees the lock. In the other order it could still get
  // the lock and record the document.
  const VvsRun::Result killed = ws.Finish(put);
  db.Query("ROLLBACK");
  ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.err;
  ASSERT_TRUE(Contains(killed.err, "recording 1 documents")) << killed.err;
  EXPECT_EQ(killed.out, "") << "nothing was recorded, nothing printed";
  // SIGKILL cannot be caught, so the put had no chance to remove its lock file; the note's owner
  // names that file.
  EXPECT_EQ(LockFiles(), std::set<std::string>{pending[0][1]});
  const std::string url = pending[0][0];

  const VvsRun::Result found = ws.Vvs({"verify", "--orphans"});
  EXPECT_EQ(found.exitCode, 1) << found.failure << found.err;
  EXPECT_EQ(found.out, "big.bin\torphan\t" + url + "\n");
  EXPECT_TRUE(Contains(found.err, "vvs: big.bin: orphan: store ")) << found.err;
  EXPECT_TRUE(Contains(found.err, "'vvs verify --orphans --adopt'")) << found.err;
  // Without --adopt the orphan is reported but not recorded.
  EXPECT_EQ(db.Query("SELECT count(*) FROM documents WHERE path = 'big.bin'"), (Rows{{"0"}}));

  const VvsRun::Result adopted = ws.Vvs({"verify", "--orphans", "--adopt"});
  EXPECT_EQ(adopted.exitCode, 0) << adopted.failure << adopted.err;
  EXPECT_EQ(adopted.out, "big.bin\tadopted\t" + url + "\n");
  EXPECT_EQ(db.Query("SELECT url, size FROM documents WHERE path = 'big.bin'"),
            (Rows{{url, std::to_string(bytes.size())}}));
  EXPECT_EQ(db.Query("SELECT count(*) FROM pending"), (Rows{{"0"}}));
  EXPECT_EQ(LockFiles(), std::set<std::string>{}) << "the dead put's lock file is removed";
  // Compared as a bool, so a failure does not print 32 MiB.
  EXPECT_TRUE(Get("big.bin") == bytes) << "the adopted document comes back whole";
  const VvsRun::Result verify = ws.Vvs({"verify", "big.bin"});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
  EXPECT_EQ(verify.out, "big.bin\tok\n");

  const VvsRun::Result again = ws.Vvs({"verify", "--orphans"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "");
}

// Notes of several puts in one index: each is told by whether its put runs and what
// the stores hold.
TEST_F(Orphans, EachNoteIsToldByItsPutAndTheStores) {
  const std::string a = Orphan("a.txt", "orphaned a\n", kDead);
  const std::string b = Orphan("b.txt", "stored otherwise b\n", kGone);
  const std::string d = Orphan("d.txt", "still being put d\n", kLive);
  // The note for e.txt is made first and the path is put again below, so the index already has a
  // newer document when verify meets the note: "superseded", not "orphan".
  const std::string e1 = Orphan("e.txt", "first e\n", kGone);
  ASSERT_FALSE(a.empty() || b.empty() || d.empty() || e1.empty());
  ws.Write("e.txt", "second e, put since\n");
  const std::vector<std::string> e2 = ws.Store({"e.txt"});
  ASSERT_EQ(e2.size(), 1u);
  // No put made this URL, so no store holds a stream for it.
  const std::string never =
      "zub:(0123456789ABCDEF0123456789ABCDEF)SDv1(txt,'c.txt',1,1,'vvs','main')";
  {
    Database db(IndexFile());
    // b.txt has 19 bytes and its note now says 20, which makes it "damaged". The INSERT names no
    // columns, so its nine values must follow the table's column order; 420 is the mode 0644 in
    // decimal.
    db.Query(
        "UPDATE pending SET size = size + 1 WHERE path = 'b.txt';"
        "INSERT INTO pending VALUES (" +
        Literal(never) + ", 'c.txt', '', 3, '', 420, 1, 1, '" + kGone + "')");
  }
  fs::create_directories(Owners());
  ws.Write(Owners() / kDead, "");
  ws.Write(Owners() / kStray, "");
  // An flock lasts as long as its open file, so live must stay in scope until the last verify has
  // run. O_CLOEXEC keeps the programs started below from inheriting the descriptor.
  KROFileDescriptor live(::open((Owners() / kLive).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(live.IsOpen());
  ASSERT_EQ(::flock(live.Get(), LOCK_EX), 0);

  struct Expected {
    const char* label;
    std::vector<std::string> options;
    int exitCode;
    std::map<std::string, std::string> statuses;
    std::set<std::string> pendingAfter;
    std::set<std::string> lockFilesAfter;
  };
  // The order of the runs matters: both work on the same index, and the second starts from what
  // the first left. kDead outlives "looking" because a.txt's note still names it, and goes once
  // a.txt is adopted.
  const Expected runs[] = {
      {"looking",
       {},
       1,
       {{"a.txt", "orphan"}, {"b.txt", "damaged"}, {"e.txt", "superseded"}},
       {"a.txt", "b.txt", "d.txt", "e.txt"},  // c.txt was never stored: its note goes
       {kDead, kLive}},                       // kStray's put left no note
      {"adopting",
       {"--adopt"},
       1,  // b.txt stays damaged
       {{"a.txt", "adopted"}, {"b.txt", "damaged"}, {"e.txt", "superseded"}},
       {"b.txt", "d.txt"},
       {kLive}},
  };
  for (const Expected& run : runs) {
    SCOPED_TRACE(run.label);
    // -v makes the check for d.txt below stricter: even verbose output must not name the running
    // put's file.
    std::vector<std::string> arguments{"verify", "--orphans", "--json", "-v"};
    arguments.insert(arguments.end(), run.options.begin(), run.options.end());
    const VvsRun::Result verify = ws.Vvs(arguments);
    EXPECT_EQ(verify.exitCode, run.exitCode) << verify.failure << verify.err;
    EXPECT_EQ(VerifyStatuses(verify.out), run.statuses) << verify.out;
    Database db(IndexFile());
    std::set<std::string> pending;
    for (const auto& row : db.Query("SELECT path FROM pending")) pending.insert(row[0]);
    EXPECT_EQ(pending, run.pendingAfter);
    EXPECT_EQ(LockFiles(), run.lockFilesAfter);
    EXPECT_FALSE(Contains(verify.out + verify.err, "d.txt")) << "a running put is left alone";
  }
  Database db(IndexFile());
  EXPECT_EQ(db.Query("SELECT url FROM documents WHERE path IN ('a.txt', 'e.txt') ORDER BY path"),
            (Rows{{a}, {e2[0]}}))
      << "a adopted; e keeps the document put since";
  EXPECT_EQ(Get("a.txt"), "orphaned a\n");
  EXPECT_EQ(Get("e.txt"), "second e, put since\n");
  // Fetched by URL, since the path e.txt now leads to the second stream.
  const VvsRun::Result old = ws.Vvs({"get", "--to", (ws.Root() / "old").string(), e1});
  EXPECT_EQ(old.exitCode, 0) << "the superseded stream is left in its store: " << old.err;
  EXPECT_EQ(kro_test::ReadFile(ws.Root() / "old" / "e.txt"), "first e\n");
}

TEST_F(Orphans, ANeverStoredNoteGoesAndVerboseSaysSo) {
  const std::string never =
      "zub:(FEDCBA9876543210FEDCBA9876543210)SDv1(txt,'c.txt',1,1,'vvs','main')";
  ws.Write("x.txt", "x\n");
  ASSERT_FALSE(ws.Store({"x.txt"}).empty());
  // The note is inserted anew in each pass, as the verify of the pass before removed it.
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    {
      Database db(IndexFile());
      db.Query("INSERT INTO pending VALUES (" + Literal(never) +
               ", 'c.txt', '', 3, '', 420, 1, 1, '" + kGone + "')");
    }
    std::vector<std::string> arguments{"verify", "--orphans"};
    if (verbose) arguments.push_back("-v");
    const VvsRun::Result verify = ws.Vvs(arguments);
    EXPECT_EQ(verify.exitCode, 0) << verify.failure << verify.err;
    EXPECT_EQ(verify.out, "");
    // Comparing with verbose checks both ways: the line is there with -v and absent without it.
    EXPECT_EQ(Contains(verify.err, "vvs: c.txt: " + never + " was never stored"), verbose)
        << verify.err;
    Database db(IndexFile());
    EXPECT_EQ(db.Query("SELECT count(*) FROM pending"), (Rows{{"0"}}));
  }
}

// A put that fails without dying takes its notes out with what it records (here
// nothing: its store's folder is missing) and leaves no lock file.
TEST_F(Orphans, APutThatFailsLeavesNoNote) {
  ws.Write("first.txt", "first\n");
  ASSERT_FALSE(ws.Store({"first.txt"}).empty());
  // The first put worked with the default stores and made the index. From here the one configured
  // store points at a folder that does not exist, so the next put fails on its store, not on its
  // index.
  const fs::path stores = ws.Settings() / "Stores.json";
  ws.Write(stores, R"({"stores": [{"name": "Main", "actionUrl": "file://)" +
                       (ws.Root() / "unmounted").string() +
                       R"(", "secret": "a secret of the store"}]})");
  fs::permissions(stores, fs::perms::owner_read | fs::perms::owner_write);
  ws.Write("doc.txt", "a document\n");
  const VvsRun::Result put = ws.Vvs({"put", "doc.txt"});
  // A put killed by a signal would give 128 or more, so exit code 1 shows that it ended by itself.
  ASSERT_EQ(put.exitCode, 1) << put.failure << put.err;
  ASSERT_TRUE(Contains(put.err, "vvs: doc.txt: not stored: ")) << put.err;
  Database db(IndexFile());
  EXPECT_EQ(db.Query("SELECT count(*) FROM pending"), (Rows{{"0"}}));
  EXPECT_EQ(LockFiles(), std::set<std::string>{});
}

TEST(OrphansUsage, TheOptionsGoTogetherAndTakeNoPath) {
  VvsWorkspace ws;
  struct Case {
    std::vector<std::string> arguments;
    const char* said;
  };
  // The second case has two mistakes, a missing --orphans and a path; the missing --orphans is the
  // one reported.
  const Case cases[] = {
      {{"verify", "--adopt"}, "--adopt goes with --orphans"},
      {{"verify", "--adopt", "doc"}, "--adopt goes with --orphans"},
      {{"verify", "--orphans", "doc"}, "it takes no VAULT-PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const VvsRun::Result run = ws.Vvs(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
  }
  // No index yet: no put ever ran, nothing is pending.
  const VvsRun::Result none = ws.Vvs({"verify", "--orphans"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  // Looked up as a file, because opening a Database here would create it. A verify must not leave
  // an empty index behind.
  EXPECT_FALSE(fs::exists(ws.Settings() / "vault-index.sqlite"));
}

}  // namespace
