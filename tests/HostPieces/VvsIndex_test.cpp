/*
 * Runs an SQLite-backed index of vault documents, folders and pending streams against a real file
 * in a temporary folder. The usual path is Open, then Record or RecordPending, then Find or
 * FindPending to read the rows back, with one problem string collecting the message of whichever
 * call fails. Tests of other layouts first write the file with plain SQL, then open it through the
 * index, and last read the layout number over a separate connection. GoogleTest builds a new
 * fixture for each test, so no rows pass from one test to the next.
 */
#include "VvsIndex.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "KROTestSupport.h"
#include "VvsIndexSchema.h"

namespace fs = std::filesystem;

namespace {

// Builds a row in which only path, size and URL vary. The size is also written into the URL, so
// documents of different sizes differ in both. The two times are odd 19-digit nanosecond counts: a
// double cannot hold them exactly, so a detour through floating point would show up when the
// fields are compared.
VvsIndexDocument Document(const std::string& path, std::uint64_t size = 1) {
  VvsIndexDocument d;
  d.path = path;
  d.url = "zub:(" + std::to_string(size) + ")SDv1(bin,'x',1,1,'vvs','main')";
  d.store = "LocalStore";
  d.size = size;
  d.md5 = std::string(32, 'a');
  d.mode = 0640;
  d.mtimeNs = 1'700'000'000'123'456'789;
  d.storedAtNs = 1'800'000'000'000'000'001;
  return d;
}

// Keeps the order of the rows, so comparing the result with a list checks the sorting as well as
// the content.
std::vector<std::string> Paths(const std::vector<VvsIndexDocument>& documents) {
  std::vector<std::string> paths;
  for (const VvsIndexDocument& d : documents) paths.push_back(d.path);
  return paths;
}

// Runs SQL on the file through SQLite itself, as another program (or an older vvs) would.
void Sql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The text is copied before sqlite3_free releases it, and the connection is closed before the
  // result is checked, because a failing ASSERT returns from the function at once.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(code, SQLITE_OK) << message;
}

class VvsIndexTest : public testing::Test {
 protected:
  // The "settings" folder does not exist when a test starts. Open with kCreate has to make it,
  // while tests that write the file themselves must create it first.
  fs::path File() const { return _dir.path() / "settings" / "vault-index.sqlite"; }
  kro_test::TempDir _dir;
};

TEST_F(VvsIndexTest, KeepsEveryFieldAndReplacesByVaultPath) {
  VvsIndex index;
  std::string problem;
  ASSERT_EQ(index.Open(File(), VvsIndex::Mode::kCreate, problem), S_OK) << problem;
  // File names are bytes: quotes, UTF-8, an invalid UTF-8 byte, a 255-byte name.
  const std::vector<std::string> names = {"doc/it's (1).txt", "doc/\xC3\xA9t\xC3\xA9",
                                          "doc/\xFF raw", "doc/" + std::string(255, 'n')};
  std::vector<VvsIndexDocument> documents;
  // Sizes run 1, 2, 3, 4 because the argument is worked out before the push. The size therefore
  // tells later which entry a row came from.
  for (const std::string& name : names) documents.push_back(Document(name, documents.size() + 1));
  ASSERT_EQ(index.Record(documents, {}, problem), S_OK) << problem;
  // The same path again, now with size 99. This has to replace the first row, so four rows are
  // expected below, not five.
  ASSERT_EQ(index.Record({Document("doc/it's (1).txt", 99)}, {}, problem), S_OK) << problem;

  // The first index is still open here, so the rows must have reached the file rather than live
  // only in that object.
  VvsIndex again;  // another process later
  ASSERT_EQ(again.Open(File(), VvsIndex::Mode::kExisting, problem), S_OK) << problem;
  std::vector<VvsIndexDocument> found;
  ASSERT_EQ(again.Find({""}, found, problem), S_OK) << problem;
  ASSERT_EQ(found.size(), names.size());
  for (const VvsIndexDocument& d : found) {
    SCOPED_TRACE(d.path);
    const bool replaced = d.path == names[0];
    // Rows are matched by size, not by position: size 3 belongs to documents[2]. The replaced row
    // carries 99, which would index far past the end, so its expected value is built afresh
    // instead.
    const VvsIndexDocument expected =
        replaced ? Document(d.path, 99) : documents[static_cast<std::size_t>(d.size - 1)];
    EXPECT_EQ(d.path, expected.path);
    EXPECT_EQ(d.url, expected.url);
    EXPECT_EQ(d.store, expected.store);
    EXPECT_EQ(d.size, expected.size);
    EXPECT_EQ(d.md5, expected.md5);
    EXPECT_EQ(d.mode, expected.mode);
    EXPECT_EQ(d.mtimeNs, expected.mtimeNs);
    EXPECT_EQ(d.storedAtNs, expected.storedAtNs);
  }
  struct stat info {};
  ASSERT_EQ(::stat(File().c_str(), &info), 0);
  // The mask drops the file-type bits, which leaves read and write for the owner and nothing for
  // group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the index is its owner's";
}

TEST_F(VvsIndexTest, FindsAPathAndTheSubtreeUnderIt) {
  VvsIndex index;
  std::string problem;
  ASSERT_EQ(index.Open(File(), VvsIndex::Mode::kCreate, problem), S_OK) << problem;
  // The names sit around "/" in byte order: space (0x20) and "." (0x2E) sort before it and "0"
  // (0x30) directly after it. A subtree taken as a byte range from "a/" to "a0" must therefore
  // leave its upper end out, and a plain prefix match on "a" would take in too much.
  ASSERT_EQ(index.Record({Document("a"), Document("a/b"), Document("a/c/d"), Document("a b"),
                          Document("a.txt"), Document("a0"), Document("ab/c"), Document("z")},
                         {}, problem),
            S_OK)
      << problem;
  struct Case {
    std::vector<std::string> asked;
    std::vector<std::string> expected;
  };
  // Asking for "ab" works although no document has that path, since something lies under it. A
  // path asked for twice still yields its rows once. Results come in byte order whatever the order
  // of the question, which is why "a b" and "a.txt" stand before "a/b", and "a0" after "a/c/d".
  const Case cases[] = {
      {{"a"}, {"a", "a/b", "a/c/d"}},  // not "a b", "a.txt", "a0" or "ab/c"
      {{"a/c"}, {"a/c/d"}},
      {{"a/c/d"}, {"a/c/d"}},
      {{"ab"}, {"ab/c"}},
      {{"a/c", "z", "a/c"}, {"a/c/d", "z"}},
      {{"missing"}, {}},
      {{""}, {"a", "a b", "a.txt", "a/b", "a/c/d", "a0", "ab/c", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.asked));
    std::vector<VvsIndexDocument> found;
    ASSERT_EQ(index.Find(c.asked, found, problem), S_OK) << problem;
    EXPECT_EQ(Paths(found), c.expected);
  }
}

// An index an older vvs made (layout 1: documents only) is brought up to date and keeps
// what it held.
TEST_F(VvsIndexTest, AnOlderLayoutIsBroughtUpToDate) {
  fs::create_directories(File().parent_path());
  // SQL has no octal numbers, so mode 420 is 0644 in decimal. Doubled single quotes are SQL's way
  // to write one quote, hence the single ones in the URL checked below. The layout number is kept
  // in SQLite's user_version, and setting it to 1 is what marks this file as old.
  Sql(File(),
      "CREATE TABLE documents (path TEXT PRIMARY KEY NOT NULL, url TEXT NOT NULL,"
      " store TEXT NOT NULL, size INTEGER NOT NULL, md5 TEXT NOT NULL, mode INTEGER NOT NULL,"
      " mtime_ns INTEGER NOT NULL, stored_at_ns INTEGER NOT NULL) WITHOUT ROWID;"
      "INSERT INTO documents VALUES ('old/a.txt', "
      "'zub:(1)SDv1(txt,''a.txt'',1,1,''vvs'',''main'')',"
      " 'LocalStore', 7, 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', 420, 5, 6);"
      "PRAGMA user_version = 1;");
  VvsIndex index;
  std::string problem;
  ASSERT_EQ(index.Open(File(), VvsIndex::Mode::kCreate, problem), S_OK) << problem;
  std::vector<VvsIndexDocument> found;
  ASSERT_EQ(index.Find({"old"}, found, problem), S_OK) << problem;
  ASSERT_EQ(Paths(found), std::vector<std::string>{"old/a.txt"});
  EXPECT_EQ(found[0].url, "zub:(1)SDv1(txt,'a.txt',1,1,'vvs','main')");
  EXPECT_EQ(found[0].size, 7u);
  EXPECT_EQ(found[0].mode, 420u);

  // Layout 1 has no table for folders, so this Record can succeed only if Open has added one.
  VvsIndexFolder folder;
  folder.path = "old/empty";
  folder.mode = 0750;
  ASSERT_EQ(index.Record({}, {folder}, problem), S_OK) << problem;
  std::vector<VvsIndexFolder> folders;
  // Folders are returned only through the optional last argument. The new folder lies under "old"
  // too, yet it must not appear among the documents.
  ASSERT_EQ(index.Find({"old"}, found, problem, &folders), S_OK) << problem;
  EXPECT_EQ(Paths(found), std::vector<std::string>{"old/a.txt"});
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].path, "old/empty");
  EXPECT_EQ(folders[0].mode, 0750u);

  // Reading the number over a connection of its own shows that the upgrade was written to the file
  // and is not just known to the open index.
  VvsSqliteConnection connection;
  ASSERT_EQ(connection.Open(File(), VvsSqliteConnection::Mode::kReadWrite, 0, problem), S_OK);
  int version = 0;
  ASSERT_EQ(VvsIndexSchema::Version(connection, version, problem), S_OK) << problem;
  EXPECT_EQ(version, VvsIndexSchema::kVersion);
}

// An index of layout 2 (documents and folders) gets the table of pending streams and
// keeps what it held.
TEST_F(VvsIndexTest, ALayout2IndexGetsPendingStreamsAndKeepsItsDocuments) {
  fs::create_directories(File().parent_path());
  // The decimal modes are 384 for 0600 and 448 for 0700. Unlike layout 1 there is already a
  // folders table with a row in it, which the upgrade has to leave intact.
  Sql(File(),
      "CREATE TABLE documents (path TEXT PRIMARY KEY NOT NULL, url TEXT NOT NULL,"
      " store TEXT NOT NULL, size INTEGER NOT NULL, md5 TEXT NOT NULL, mode INTEGER NOT NULL,"
      " mtime_ns INTEGER NOT NULL, stored_at_ns INTEGER NOT NULL) WITHOUT ROWID;"
      "CREATE TABLE folders (path TEXT PRIMARY KEY NOT NULL, mode INTEGER NOT NULL,"
      " mtime_ns INTEGER NOT NULL, stored_at_ns INTEGER NOT NULL) WITHOUT ROWID;"
      "INSERT INTO documents VALUES ('two/a.txt', "
      "'zub:(2)SDv1(txt,''a.txt'',1,1,''vvs'',''main'')',"
      " 'LocalStore', 9, 'cccccccccccccccccccccccccccccccc', 384, 11, 12);"
      "INSERT INTO folders VALUES ('two', 448, 13, 14);"
      "PRAGMA user_version = 2;");
  VvsIndex index;
  std::string problem;
  // kExisting also upgrades an old layout. What it does not do is make a file that is missing.
  ASSERT_EQ(index.Open(File(), VvsIndex::Mode::kExisting, problem), S_OK) << problem;
  std::vector<VvsIndexDocument> found;
  std::vector<VvsIndexFolder> folders;
  ASSERT_EQ(index.Find({""}, found, problem, &folders), S_OK) << problem;
  ASSERT_EQ(Paths(found), std::vector<std::string>{"two/a.txt"});
  EXPECT_EQ(found[0].md5, std::string(32, 'c'));
  EXPECT_EQ(found[0].storedAtNs, 12);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].mode, 448u);

  // Recording a pending row proves that the new table is there and can be written to, not just
  // that the version number went up.
  const VvsIndexPending row{"zub:(3)x", "two/b.txt", "", 5, "", 0600, 1, 2, "owner"};
  ASSERT_EQ(index.RecordPending({row}, problem), S_OK) << problem;
  std::vector<VvsIndexPending> pending;
  ASSERT_EQ(index.FindPending(pending, problem), S_OK) << problem;
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].path, "two/b.txt");
  EXPECT_EQ(pending[0].startedAtNs, 2);
  EXPECT_EQ(pending[0].owner, "owner");

  VvsSqliteConnection connection;
  ASSERT_EQ(connection.Open(File(), VvsSqliteConnection::Mode::kReadWrite, 0, problem), S_OK);
  int version = 0;
  ASSERT_EQ(VvsIndexSchema::Version(connection, version, problem), S_OK) << problem;
  // The 3 is written out here, while the layout 1 test compares with kVersion, so raising the
  // layout number means changing this line too.
  EXPECT_EQ(version, 3);
}

// The fields are filled by position, so the order of members in VvsIndexPending matters: swapping
// two of the same type would still compile. Here 50 is the file's modification time and the value
// after it is when the put began. Store and MD5 start empty, and a test that needs them sets them
// afterwards.
VvsIndexPending Pending(const std::string& url, const std::string& path, const std::string& owner,
                        std::int64_t startedAtNs = 100) {
  return {url, path, "", 7, "", 0640, 50, startedAtNs, owner};
}

// Keeps the order of the rows, as Paths does, so that sorting can be checked.
std::vector<std::string> Urls(const std::vector<VvsIndexPending>& rows) {
  std::vector<std::string> urls;
  for (const VvsIndexPending& p : rows) urls.push_back(p.url);
  return urls;
}

// A put's rows go with its documents, and only its own; rows are all recorded or none.
TEST_F(VvsIndexTest, PendingRowsAreSettledByTheirOwnPutOnly) {
  VvsIndex index;
  std::string problem;
  ASSERT_EQ(index.Open(File(), VvsIndex::Mode::kCreate, problem), S_OK) << problem;
  // Path "a" is pending twice under different owners, which is allowed because it is the URL that
  // must be unique.
  ASSERT_EQ(index.RecordPending({Pending("u1", "b", "mine"), Pending("u2", "a", "mine"),
                                 Pending("u3", "a", "theirs")},
                                problem),
            S_OK)
      << problem;
  // A URL already pending: nothing of this batch is recorded.
  EXPECT_EQ(index.RecordPending({Pending("u4", "c", "late"), Pending("u1", "d", "late")}, problem),
            E_FAIL);
  EXPECT_NE(problem.find(File().string()), std::string::npos) << problem;
  // In the refused batch the new u4 stands before the clashing u1. Its absence from this list
  // shows that a row already accepted is undone, not merely that the batch stopped at the clash.
  std::vector<VvsIndexPending> pending;
  ASSERT_EQ(index.FindPending(pending, problem), S_OK) << problem;
  EXPECT_EQ(Urls(pending), (std::vector<std::string>{"u2", "u3", "u1"})) << "by path, then URL";

  // Rows are settled by owner, not by path. Only document "a" is recorded, yet u1, pending for
  // path "b", goes as well because "mine" owns it, while u3 stays although it shares path "a".
  ASSERT_EQ(index.Record({Document("a")}, {}, problem, "mine"), S_OK) << problem;
  ASSERT_EQ(index.FindPending(pending, problem), S_OK) << problem;
  EXPECT_EQ(Urls(pending), std::vector<std::string>{"u3"});
  // A URL that is not pending is passed over without an error, so forgetting the same row twice
  // does no harm.
  ASSERT_EQ(index.ForgetPending({"u3", "never-there"}, problem), S_OK) << problem;
  ASSERT_EQ(index.FindPending(pending, problem), S_OK) << problem;
  EXPECT_TRUE(pending.empty());
}

// Adoption never overwrites a document stored after the orphan's put began, and leaves
// alone a row another command settled.
TEST_F(VvsIndexTest, AdoptionKeepsNewerDocumentsAndSkipsSettledRows) {
  VvsIndex index;
  std::string problem;
  ASSERT_EQ(index.Open(File(), VvsIndex::Mode::kCreate, problem), S_OK) << problem;
  // The times 99 and 101 lie on either side of 100, the start time that Pending gives by default.
  // One document is thus stored before the orphan's put began and the other after it.
  VvsIndexDocument older = Document("older");
  older.storedAtNs = 99;
  VvsIndexDocument newer = Document("newer");
  newer.storedAtNs = 101;
  ASSERT_EQ(index.Record({older, newer}, {}, problem), S_OK) << problem;
  struct Case {
    const char* path;
    bool pending;  // still pending when adopted
    VvsIndex::Adoption expected;
    // A null pointer marks the case where the earlier document has to survive; it is then compared
    // with `newer`.
    const char* urlAfter;  // the URL the path holds after; "" for no document
  };
  const Case cases[] = {
      {"fresh", true, VvsIndex::Adoption::kAdopted, "url-fresh"},
      {"older", true, VvsIndex::Adoption::kAdopted, "url-older"},
      {"newer", true, VvsIndex::Adoption::kSuperseded, nullptr},
      {"settled", false, VvsIndex::Adoption::kGone, ""},
  };
  std::vector<VvsIndexPending> orphans;
  for (const Case& c : cases) {
    VvsIndexPending row = Pending(std::string("url-") + c.path, c.path, "dead");
    row.store = "LocalStore";
    row.md5 = std::string(32, 'd');
    // The "settled" row is handed to Adopt without ever being recorded, just as if another command
    // had removed it after the orphans were listed.
    if (c.pending) {
      ASSERT_EQ(index.RecordPending({row}, problem), S_OK) << problem;
    }
    orphans.push_back(row);
  }
  std::vector<VvsIndex::Adoption> outcomes;
  // Outcomes line up with the orphans by position, so their number is asserted before the loop
  // below indexes them. The 555 becomes the stored time of each adopted document, in place of the
  // put's start time of 100.
  ASSERT_EQ(index.Adopt(orphans, 555, outcomes, problem), S_OK) << problem;
  ASSERT_EQ(outcomes.size(), std::size(cases));
  std::vector<VvsIndexDocument> documents;
  ASSERT_EQ(index.Find({""}, documents, problem), S_OK) << problem;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.path);
    EXPECT_EQ(outcomes[k], c.expected);
    const VvsIndexDocument* held = nullptr;
    for (const VvsIndexDocument& d : documents)
      if (d.path == c.path) held = &d;
    // The null case has to be tested first, since the next branch reads the character the pointer
    // leads to.
    if (c.urlAfter == nullptr) {
      ASSERT_NE(held, nullptr);
      EXPECT_EQ(held->url, newer.url) << "the newer document stays";
      EXPECT_EQ(held->storedAtNs, 101);
    } else if (*c.urlAfter == '\0') {
      EXPECT_EQ(held, nullptr);
    } else {
      ASSERT_NE(held, nullptr);
      EXPECT_EQ(held->url, c.urlAfter);
      EXPECT_EQ(held->store, "LocalStore");
      EXPECT_EQ(held->size, 7u);
      EXPECT_EQ(held->md5, std::string(32, 'd'));
      EXPECT_EQ(held->mode, 0640u);
      EXPECT_EQ(held->mtimeNs, 50);
      EXPECT_EQ(held->storedAtNs, 555);
    }
  }
  std::vector<VvsIndexPending> pending;
  ASSERT_EQ(index.FindPending(pending, problem), S_OK) << problem;
  EXPECT_TRUE(pending.empty()) << "adopted and superseded rows are taken out";
}

TEST_F(VvsIndexTest, AMissingIndexHoldsNothingAndIsNotMade) {
  VvsIndex index;
  std::string problem;
  // S_FALSE counts as success under SUCCEEDED, so a caller has to compare the code itself to learn
  // that there was no index. The object stays usable and answers searches as an empty index.
  EXPECT_EQ(index.Open(File(), VvsIndex::Mode::kExisting, problem), S_FALSE) << problem;
  // The list starts with a leftover entry to show that Find clears its output even when there is
  // nothing to search.
  std::vector<VvsIndexDocument> found{Document("stale")};
  EXPECT_EQ(index.Find({""}, found, problem), S_OK);
  EXPECT_TRUE(found.empty());
  // Not even the parent folder may appear, so merely looking leaves no trace on disk.
  EXPECT_FALSE(fs::exists(File().parent_path()));
}

TEST_F(VvsIndexTest, ANewerLayoutIsRefusedNamingTheFileAndLeftAsItIs) {
  fs::create_directories(File().parent_path());
  // One above kVersion rather than a fixed number, so the file still counts as newer after the
  // layout number is raised.
  Sql(File(), "CREATE TABLE future (x); PRAGMA user_version = " +
                  std::to_string(VvsIndexSchema::kVersion + 1) + ";");
  VvsIndex index;
  std::string problem;
  EXPECT_EQ(index.Open(File(), VvsIndex::Mode::kCreate, problem), STG_E_INVALIDFUNCTION);
  EXPECT_NE(problem.find(File().string()), std::string::npos) << problem;
  EXPECT_NE(problem.find("newer than this vvs knows"), std::string::npos) << problem;
  // After a refused Open the index takes no writes. This differs from a missing index, where Open
  // gives S_FALSE and searches go on working.
  EXPECT_EQ(index.Record({Document("x")}, {}, problem), E_FAIL);

  VvsSqliteConnection connection;
  ASSERT_EQ(connection.Open(File(), VvsSqliteConnection::Mode::kReadWrite, 0, problem), S_OK);
  int version = 0;
  ASSERT_EQ(VvsIndexSchema::Version(connection, version, problem), S_OK) << problem;
  EXPECT_EQ(version, VvsIndexSchema::kVersion + 1);
}

TEST_F(VvsIndexTest, AFileThatIsNotADatabaseIsNamed) {
  fs::create_directories(File().parent_path());
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Open reads it. The content matters: SQLite accepts an empty file as a new
  // database, but not one with a wrong header.
  std::ofstream(File()) << std::string(4096, 'x');
  VvsIndex index;
  std::string problem;
  EXPECT_EQ(index.Open(File(), VvsIndex::Mode::kCreate, problem), STG_E_READFAULT);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // message begins with the file's path.
  EXPECT_EQ(problem.rfind(File().string() + ": ", 0), 0u) << problem;
  EXPECT_NE(problem.find("not a database"), std::string::npos) << problem;
}

}  // namespace
