/*
 * Checks how path, size and record lookups answer file URLs from the disk and vault URLs from the
 * stores. Lists of URL pointers go in, and the answers come back at the same positions. Streams
 * reach a store through the full upload path: a ticket is issued for the URL, the ticket opens a
 * connection, and a put is written and committed. What cannot be found is reported differently:
 * the path lookup succeeds with a flag of 0, while the size and record lookups return E_FAIL but
 * still fill in every entry. The KRO lists count from 1, the vector of records from 0.
 */
#include <fstream>

#include "KROMD5Builder.h"
#include "KROPLMQLMarshallingFactory.h"
#include "KROPLMxGetVVSURLPathService.h"
#include "KROPLMxStreamRecordService.h"
#include "KROPLMxStreamSizeService.h"
#include "KROPLMxTicketServices.h"
#include "KROTestSupport.h"
#include "KROZUBStoreConnections.h"
#include "KROZUBStoreTestSupport.h"

namespace {

// The members are initialized in the order they are declared, so dir must stay above the URLs
// built from its path. SetUp creates only a.bin, with five bytes; the file behind absent is never
// written.
struct Fixture : testing::Test {
  kro_store_test::IsolatedStores
      isolated;  // the embedded stores, under a data folder of the test's own
  kro_test::TempDir dir;
  KROVVSUrl present = KROVVSUrl::FromFilePath(KROUnicodeString((dir.path() / "a.bin").string()));
  KROVVSUrl absent = KROVVSUrl::FromFilePath(KROUnicodeString((dir.path() / "none").string()));
  KROVVSUrl unknown{"ftp", "", "host/file"};
  KROVVSUrl vault{"zub", "", "(0123456789ABCDEF0123456789ABCDEF)SDv1(pdf,'a',1,1,'k','m')"};
  void SetUp() override { std::ofstream(dir.path() / "a.bin") << "12345"; }

  // Checks the stream of url in through the store and ticket the provider hands out.
  void Store(const KROVVSUrl& url, const std::string& bytes) {
    // A request for one URL gives exactly one item, which is why items[1] is read without a
    // search. The helper returns void because the ASSERT macros can only be used in such
    // functions.
    KROOmxArray<KROVVSUrl> urls;
    urls.Append(url);
    KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
    ASSERT_HR(S_OK, KROPLMxTicketServices::GetVVSURLsPerStore(urls, items));
    KROUnicodeString name, ticket, actionUrl, scratch1, scratch2, marshalled;
    KROOmxArray<KROVVSUrl> a, b;
    items[1].getValues(name, ticket, actionUrl, a, b);
    // The put has to use the marshalled name, since that is the name the ticket covers.
    ASSERT_HR(S_OK, KROPLMQLMarshallingFactory::MarshallZUBUrl(url.GetBody(), scratch1, marshalled,
                                                               scratch2));
    std::unique_ptr<KROZUBStoreConnection> store;
    ASSERT_HR(S_OK, KROZUBStoreConnections::Open({actionUrl, ticket, {}}, store));
    std::unique_ptr<KROZUBStreamWriter> writer;
    // The size is announced here and given again at the commit; both must match the bytes written
    // between the two calls.
    ASSERT_HR(S_OK, store->BeginPut(
                        {marshalled, bytes.size(), std::nullopt, KROZUBTransferEncoding::Identity},
                        writer));
    ASSERT_HR(S_OK, writer->Write(bytes.data(), bytes.size()));
    // Passes the default digest instead of the real one. The record test still expects the MD5 of
    // the bytes, so the recorded value does not come from this argument.
    ASSERT_HR(S_OK, writer->Commit({bytes.size(), KROMD5::DEFAULT_KROMD5}));
  }
  // Builds the expected path by hand, as the store's folder plus the marshalled name, to compare
  // with what the path service answers. It returns a value, so it checks with EXPECT and not with
  // ASSERT.
  std::string LocalStorePath(const KROVVSUrl& url) {
    KROUnicodeString scratch1, marshalled, scratch2;
    EXPECT_HR(S_OK, KROPLMQLMarshallingFactory::MarshallZUBUrl(url.GetBody(), scratch1, marshalled,
                                                               scratch2));
    return (isolated.data.path() / "stores" / "LocalStore" / marshalled.str()).string();
  }
};

TEST_F(Fixture, PathServiceAnswersFileUrlsAndLeavesUnknownSchemesEmpty) {
  KROListPtrKROVVSUrl urls;
  urls.Append(&present);
  urls.Append(&absent);
  urls.Append(&unknown);
  KROListValKROUnicodeString paths(3), locations(3);
  KROListValInt flags(3);
  // An entry left over from earlier use must not survive the call: three URLs give three paths,
  // and the first is that of the first URL.
  paths.Append(KROUnicodeString("stale"));
  ASSERT_HR(S_OK, KROPLMxGetVVSURLPathService::GetVVSURLPath(urls, paths, locations, flags));
  ASSERT_EQ(3, paths.Size());
  EXPECT_EQ(present.GetBody(), paths[1]);
  EXPECT_EQ("file", locations[1].str());
  EXPECT_EQ(1, flags[1]);
  EXPECT_EQ(0, flags[2]);
  // An unknown scheme does not fail the request; its place is kept with empty strings and a flag
  // of 0, so the positions still match the URLs.
  EXPECT_TRUE(paths[3].IsEmpty());
  EXPECT_TRUE(locations[3].IsEmpty());
  EXPECT_EQ(0, flags[3]);
}

// A null pointer is a mistake of the caller and refuses the whole request, unlike a URL that
// merely cannot be resolved.
TEST_F(Fixture, PathServiceRefusesNullEntries) {
  KROListPtrKROVVSUrl urls;
  urls.Append(nullptr);
  KROListValKROUnicodeString paths, locations;
  KROListValInt flags;
  EXPECT_HR(E_INVALIDARG,
            KROPLMxGetVVSURLPathService::GetVVSURLPath(urls, paths, locations, flags));
}

TEST_F(Fixture, SizeServiceGivesSizesAndFailsWhenOneIsUnknown) {
  KROListPtrKROVVSUrl urls;
  urls.Append(&present);
  KROListVal<std::int64_t> sizes;
  ASSERT_HR(S_OK, KROPLMxStreamSizeService::GetStreamSize(urls, &sizes));
  ASSERT_EQ(1, sizes.Size());
  EXPECT_EQ(5, sizes[1]);

  urls.Append(&absent);
  urls.Append(&unknown);
  urls.Append(&vault);
  // One unknown size is enough for E_FAIL, yet the list is filled for every URL, with -1 where no
  // size is known. The list is replaced and not extended: it held one size before and now holds
  // four, not five.
  EXPECT_HR(E_FAIL, KROPLMxStreamSizeService::GetStreamSize(urls, &sizes));
  ASSERT_EQ(4, sizes.Size());
  EXPECT_EQ(5, sizes[1]);
  EXPECT_EQ(-1, sizes[2]);
  EXPECT_EQ(-1, sizes[3]);
  EXPECT_EQ(-1, sizes[4]) << "not stored yet";
  EXPECT_HR(E_INVALIDARG, KROPLMxStreamSizeService::GetStreamSize(urls, nullptr));
}

TEST_F(Fixture, VaultUrlsAreAnsweredByTheirStore) {
  // Differs from vault in the last hex digit and is never stored, so it stands for a stream that
  // has a store but no bytes.
  KROVVSUrl other{"plmx", "", "(0123456789ABCDEF0123456789ABCDEE)SDv1(txt,'b',1,1,'k','m')"};
  KROVVSUrl large{"largefile", "", "LFInfo(1,sub/part7.bin,12)"};
  Store(vault, "stored bytes");
  Store(large, "large");

  KROListPtrKROVVSUrl urls;
  urls.Append(&vault);
  urls.Append(&other);
  urls.Append(&large);
  KROListValKROUnicodeString paths, locations;
  KROListValInt flags;
  ASSERT_HR(S_OK, KROPLMxGetVVSURLPathService::GetVVSURLPath(urls, paths, locations, flags));
  ASSERT_EQ(3, paths.Size());
  EXPECT_EQ(LocalStorePath(vault), paths[1].str());
  EXPECT_EQ("LocalStore", locations[1].str());
  EXPECT_EQ(1, flags[1]);
  // Opening the answered path as a plain file shows that it leads to the bytes themselves, stored
  // unchanged.
  std::ifstream file(paths[1].str());
  EXPECT_EQ("stored bytes", std::string(std::istreambuf_iterator<char>(file), {}));
  EXPECT_EQ(LocalStorePath(other), paths[2].str()) << "where it would be";
  EXPECT_EQ("LocalStore", locations[2].str());
  EXPECT_EQ(0, flags[2]);
  EXPECT_EQ("LocalLargeFileStore", locations[3].str());
  EXPECT_EQ(1, flags[3]);

  KROListVal<std::int64_t> sizes;
  // The missing second stream makes the call fail, but its neighbours keep their sizes: 12 for
  // "stored bytes" and 5 for "large". The 12 inside the large URL is not what is answered.
  EXPECT_HR(E_FAIL, KROPLMxStreamSizeService::GetStreamSize(urls, &sizes));
  ASSERT_EQ(3, sizes.Size());
  EXPECT_EQ(12, sizes[1]);
  EXPECT_EQ(-1, sizes[2]);
  EXPECT_EQ(5, sizes[3]);
}

KROMD5 Md5Of(const std::string& bytes) {
  KROMD5Builder builder;
  KROMD5 digest;
  EXPECT_HR(S_OK, builder.Update(bytes.data(), bytes.size()));
  EXPECT_HR(S_OK, builder.Finish(digest));
  return digest;
}

TEST_F(Fixture, RecordServiceGivesThePlaceSizeAndRecordedMd5OfEachStream) {
  KROVVSUrl other{"plmx", "", "(0123456789ABCDEF0123456789ABCDEE)SDv1(txt,'b',1,1,'k','m')"};
  KROVVSUrl large{"largefile", "", "LFInfo(1,sub/part7.bin,12)"};
  Store(vault, "stored bytes");
  Store(large, "large");
  // One row per URL, in request order, with the record expected for it. A missing stream has size
  // 0 here, not -1 as in the size service, so only found tells it from an empty one.
  struct Expected {
    KROVVSUrl* url;
    bool found;
    const char* place;
    bool largeFileStore;
    std::uint64_t size;
    KROMD5 md5;
  };
  const std::vector<Expected> table = {
      {&vault, true, "LocalStore", false, 12, Md5Of("stored bytes")},
      {&other, false, "LocalStore", false, 0, KROMD5::DEFAULT_KROMD5},
      {&large, true, "LocalLargeFileStore", true, 5, Md5Of("large")},
      {&present, true, "file", false, 5, KROMD5::DEFAULT_KROMD5},  // a file is not read
      {&absent, false, "file", false, 0, KROMD5::DEFAULT_KROMD5},
      {&unknown, false, "", false, 0, KROMD5::DEFAULT_KROMD5},
  };
  KROListPtrKROVVSUrl urls;
  for (const Expected& row : table) urls.Append(row.url);
  // Starts with one leftover record, which has to give way to six. The call fails because three of
  // the six streams are missing, and the records are filled in all the same.
  std::vector<KROPLMxStreamRecord> records(1);
  EXPECT_HR(E_FAIL, KROPLMxStreamRecordService::GetStreamRecords(urls, records));
  ASSERT_EQ(table.size(), records.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].url->ToUnicodeString().str());
    EXPECT_EQ(table[i].found, records[i].found);
    EXPECT_EQ(table[i].place, records[i].place.str());
    EXPECT_EQ(table[i].largeFileStore, records[i].largeFileStore);
    EXPECT_EQ(table[i].size, records[i].size);
    EXPECT_EQ(table[i].md5.ToHex(), records[i].md5.ToHex());
  }

  KROListPtrKROVVSUrl found;
  found.Append(&vault);
  found.Append(&present);
  EXPECT_HR(S_OK, KROPLMxStreamRecordService::GetStreamRecords(found, records));
  EXPECT_EQ(2u, records.size());
  // The null comes after two good URLs, so the request must be refused before the caller's records
  // are touched.
  found.Append(nullptr);
  EXPECT_HR(E_INVALIDARG, KROPLMxStreamRecordService::GetStreamRecords(found, records));
  EXPECT_EQ(2u, records.size()) << "records changed by a refused request";
}

// A lookup asks the store in which the URL's scheme places the stream, and finds it in a store of
// the other kind if it is not there. The marshalled name comes from the body alone, so both
// schemes lead to the same name.
TEST_F(Fixture, AStreamKeptInAStoreOfTheOtherKindIsFoundThere) {
  // A large file is stored under an ordinary vault URL in a large-file store: the upload
  // asks for the store of the "largefile" URL of the same body, the same stream.
  Store(KROVVSUrl("largefile", "", vault.GetBody()), "large bytes");
  KROListPtrKROVVSUrl urls;
  urls.Append(&vault);
  KROListValKROUnicodeString paths, locations;
  KROListValInt flags;
  ASSERT_HR(S_OK, KROPLMxGetVVSURLPathService::GetVVSURLPath(urls, paths, locations, flags));
  EXPECT_EQ("LocalLargeFileStore", locations[1].str());
  EXPECT_EQ(1, flags[1]);
  KROListVal<std::int64_t> sizes;
  ASSERT_HR(S_OK, KROPLMxStreamSizeService::GetStreamSize(urls, &sizes));
  // "large bytes" has 11 bytes and "ordinary" has 8, so the size alone tells which copy was
  // answered.
  EXPECT_EQ(11, sizes[1]);

  // Once the placement store holds it too, that copy is the one answered.
  Store(vault, "ordinary");
  ASSERT_HR(S_OK, KROPLMxGetVVSURLPathService::GetVVSURLPath(urls, paths, locations, flags));
  EXPECT_EQ("LocalStore", locations[1].str());
  ASSERT_HR(S_OK, KROPLMxStreamSizeService::GetStreamSize(urls, &sizes));
  EXPECT_EQ(8, sizes[1]);
}

// The stream is stored while the catalog is still good. Once a broken Stores.json exists, there is
// no falling back to the embedded stores: the path is empty and the size is -1, although the bytes
// are still on disk.
TEST_F(Fixture, VaultUrlsOfAnInvalidCatalogAreUnknown) {
  Store(vault, "stored bytes");
  std::ofstream(isolated.settings.path() / "Stores.json") << "{broken";
  KROListPtrKROVVSUrl urls;
  urls.Append(&vault);
  KROListValKROUnicodeString paths, locations;
  KROListValInt flags;
  ASSERT_HR(S_OK, KROPLMxGetVVSURLPathService::GetVVSURLPath(urls, paths, locations, flags));
  EXPECT_TRUE(paths[1].IsEmpty());
  EXPECT_TRUE(locations[1].IsEmpty());
  EXPECT_EQ(0, flags[1]);
  KROListVal<std::int64_t> sizes;
  EXPECT_HR(E_FAIL, KROPLMxStreamSizeService::GetStreamSize(urls, &sizes));
  EXPECT_EQ(-1, sizes[1]);
}

}  // namespace
