// The in-process connection over a local store, as the sessions use it: the names a
// ticket lists, many names described in one call, ranges, deflated transfers, one
// admission of the ticket per connection, and the failures each thread reads.
#include <zlib.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KROThreadError.h"
#include "KROZUBCheckoutPlan.h"
#include "KROZUBCheckoutTestSupport.h"

namespace {

using namespace kro_checkout_test;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

std::string ReadAll(KROZUBStreamReader& reader, HRESULT& hr) {
  std::string bytes;
  char buffer[7];  // small, so ranges end inside a read
  for (;;) {
    std::size_t got = 0;
    if (hr = reader.Read(buffer, sizeof buffer, &got); FAILED(hr) || got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

class ConnectionTest : public ::testing::Test, public StoreFixture {
 protected:
  std::unique_ptr<KROZUBStoreConnection> Open(const KROUnicodeString& ticket) const {
    std::unique_ptr<KROZUBStoreConnection> opened;
    EXPECT_HR(S_OK, KROZUBStoreConnections::Open({actionUrl, ticket, {}}, opened));
    return opened;
  }
};

TEST_F(ConnectionTest, ListedNamesAreTheTicketsInOrderWithoutRepeats) {
  std::vector<KROUnicodeString> names;
  ASSERT_HR(S_OK, Open(Ticket({"b", "a", "b"}))->ListedNames(names));
  EXPECT_THAT(names, ElementsAre(KROUnicodeString("b"), KROUnicodeString("a")));

  EXPECT_HR(E_ACCESSDENIED, Open("not a ticket")->ListedNames(names));
  EXPECT_EQ(2u, names.size()) << "untouched on failure";
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr(actionUrl));
}

TEST_F(ConnectionTest, OneStatDescribesEveryNameInOrderWithoutATicket) {
  Put("one", "abc");
  Put("three", "");
  std::vector<KROZUBStatEntry> entries;
  ASSERT_HR(S_OK, Open("")->Stat({"one", "two", "three"}, entries));
  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ("one", entries[0].name);
  EXPECT_HR(S_OK, entries[0].result);
  EXPECT_EQ(3u, entries[0].info.size);
  EXPECT_TRUE(entries[0].info.md5 == kro_store_test::Md5Of("abc"));
  EXPECT_HR(STG_E_FILENOTFOUND, entries[1].result)
      << "a missing name is an entry, not a failed call";
  EXPECT_HR(S_OK, entries[2].result);
  EXPECT_EQ(0u, entries[2].info.size);
}

struct RangeCase {
  const char* label;
  std::uint64_t offset;
  std::uint64_t length;
  const char* bytes;  // what the range reads; null: the read fails
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.label; }

class ConnectionRangeTest : public ConnectionTest,
                            public ::testing::WithParamInterface<RangeCase> {};

// A range reads exactly its bytes, whatever the store can seek; its Info() stays the
// whole stream's, which is what a check compares against.
TEST_P(ConnectionRangeTest, GetReadsExactlyTheRange) {
  const std::string stream = "0123456789abcdefghij";
  Put("r", stream);
  const RangeCase& c = GetParam();
  std::unique_ptr<KROZUBStreamReader> reader;
  const KROZUBByteRange range{c.offset, c.length};
  ASSERT_HR(S_OK, Open(Ticket({"r"}))->Get("r", &range, reader));
  EXPECT_EQ(stream.size(), reader->Info().size);
  HRESULT hr = S_OK;
  const std::string read = ReadAll(*reader, hr);
  if (c.bytes == nullptr) {
    EXPECT_HR(KRO_E_ZUB_SIZE_MISMATCH, hr);
  } else {
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(c.bytes, read);
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, ConnectionRangeTest,
                         ::testing::Values(RangeCase{"Whole", 0, kAll, "0123456789abcdefghij"},
                                           RangeCase{"Middle", 8, 5, "89abc"},
                                           RangeCase{"Tail", 15, kAll, "fghij"},
                                           RangeCase{"PastTheEnd", 18, 100, "ij"},
                                           RangeCase{"AtTheEnd", 20, 4, ""},
                                           RangeCase{"BeyondTheEnd", 21, 1, nullptr}),
                         [](const auto& p) { return std::string(p.param.label); });

std::string Deflated(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), Z_BEST_SPEED);
  out.resize(size);
  return out;
}

// The writer of a deflated transfer takes the compressed bytes; the store keeps the
// original ones, and refuses damaged ones in words that name store and stream.
TEST_F(ConnectionTest, TheStoreInflatesADeflatedTransfer) {
  const std::string original = kro_store_test::Bytes(200000, 3) + std::string(300000, 'z');
  const auto store = Open(Ticket({"packed", "broken"}, KROZUBOperation::Checkin));
  std::unique_ptr<KROZUBStreamWriter> writer;
  ASSERT_HR(S_OK, store->BeginPut({"packed", original.size(), kro_store_test::Md5Of(original),
                                   KROZUBTransferEncoding::Deflate},
                                  writer));
  const std::string packed = Deflated(original);
  ASSERT_LT(packed.size(), original.size());
  ASSERT_HR(S_OK, writer->Write(packed.data(), packed.size()));
  KROZUBStreamInfo stored;
  ASSERT_HR(S_OK, writer->Commit({original.size(), kro_store_test::Md5Of(original)}, stored));
  EXPECT_EQ(original.size(), stored.size);
  std::vector<KROZUBStatEntry> entries;
  ASSERT_HR(S_OK, store->Stat({"packed"}, entries));
  EXPECT_TRUE(entries[0].info.md5 == kro_store_test::Md5Of(original));

  ASSERT_HR(S_OK, store->BeginPut(
                      {"broken", original.size(), std::nullopt, KROZUBTransferEncoding::Deflate},
                      writer));
  EXPECT_HR(E_FAIL, writer->Write("not zlib at all", 15));
  EXPECT_THAT(KROThreadError::Text().str(),
              AllOf(HasSubstr("stream broken"), HasSubstr(actionUrl), HasSubstr("corrupt")));
}

// The ticket is admitted once: the secret changing afterwards does not touch the open
// connection, while a new connection reads it again and refuses the ticket.
TEST_F(ConnectionTest, TheTicketIsAdmittedOncePerConnection) {
  Put("a", "first");
  Put("b", "second");
  const KROUnicodeString ticket = Ticket({"a", "b"});
  const auto store = Open(ticket);
  std::unique_ptr<KROZUBStreamReader> reader;
  ASSERT_HR(S_OK, store->Get("a", nullptr, reader));

  kro_test::ScopedEnv rotated(("KRO_STORE_SECRET_" + std::string(kStoreName)).c_str(),
                              "a-rotated-secret");
  EXPECT_HR(S_OK, store->Get("b", nullptr, reader));
  EXPECT_HR(E_ACCESSDENIED, store->Get("c", nullptr, reader))
      << "names are still checked per stream";
  EXPECT_HR(E_ACCESSDENIED, Open(ticket)->Get("b", nullptr, reader));
  EXPECT_THAT(KROThreadError::Text().str(), HasSubstr("signature"));
}

// A ticket the store does not admit refuses every operation of the connection that needs
// one, each time with the reason and naming store and stream, never quoting the ticket;
// Stat needs none.
TEST_F(ConnectionTest, AnUnadmittedTicketRefusesEveryOperation) {
  Put("a", "bytes");
  std::string forged = Ticket({"a"}, KROZUBOperation::Checkin).str();
  forged.back() = forged.back() == '0' ? '1' : '0';
  const auto store = Open(KROUnicodeString(forged));
  const auto refused = [&](const char* operation, HRESULT hr) {
    EXPECT_HR(E_ACCESSDENIED, hr) << operation;
    EXPECT_THAT(KROThreadError::Text().str(), AllOf(HasSubstr("stream a in store " + actionUrl),
                                                    HasSubstr("signature"), Not(HasSubstr(forged))))
        << operation;
  };
  std::unique_ptr<KROZUBStreamReader> reader;
  std::unique_ptr<KROZUBStreamWriter> writer;
  refused("Get", store->Get("a", nullptr, reader));
  refused("BeginPut",
          store->BeginPut({"a", 1, std::nullopt, KROZUBTransferEncoding::Identity}, writer));
  std::unique_ptr<KROZUBConnectionBatch> batch;
  ASSERT_HR(S_OK, store->BeginBatch(batch));
  refused("batch BeginPut",
          batch->BeginPut({"a", 1, std::nullopt, KROZUBTransferEncoding::Identity}, writer));
  refused("AdoptFile", store->AdoptFile("a", "staged", 1));
  refused("Get again", store->Get("a", nullptr, reader));

  std::vector<KROZUBStatEntry> entries;
  ASSERT_HR(S_OK, store->Stat({"a"}, entries));
  EXPECT_HR(S_OK, entries[0].result);
}

// Forwards to a connection and counts the Stat calls and the names they carry.
class CountingConnection final : public KROZUBStoreConnection {
 public:
  explicit CountingConnection(KROZUBStoreConnection& inner) : _inner(inner) {}
  const KROUnicodeString& ActionUrl() const override { return _inner.ActionUrl(); }
  HRESULT ListedNames(std::vector<KROUnicodeString>& names) const override {
    return _inner.ListedNames(names);
  }
  HRESULT BeginBatch(std::unique_ptr<KROZUBConnectionBatch>& batch) override {
    return _inner.BeginBatch(batch);
  }
  HRESULT BeginPut(const KROZUBPutRequest& request,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override {
    return _inner.BeginPut(request, writer);
  }
  HRESULT Get(const KROUnicodeString& name, const KROZUBByteRange* range,
              std::unique_ptr<KROZUBStreamReader>& reader) override {
    return _inner.Get(name, range, reader);
  }
  HRESULT Stat(const std::vector<KROUnicodeString>& names,
               std::vector<KROZUBStatEntry>& entries) override {
    ++stats;
    asked += names.size();
    return statFailure ? statFailure : _inner.Stat(names, entries);
  }
  HRESULT Remove(const KROUnicodeString& name) override { return _inner.Remove(name); }
  HRESULT AdoptFile(const KROUnicodeString& name, const std::string& relativePath,
                    std::uint64_t size) override {
    return _inner.AdoptFile(name, relativePath, size);
  }
  HRESULT LocalPath(const KROUnicodeString& name, KROUnicodeString& path) override {
    return _inner.LocalPath(name, path);
  }

  int stats = 0;
  std::size_t asked = 0;
  HRESULT statFailure = S_OK;

 private:
  KROZUBStoreConnection& _inner;
};

// A checkout's plan asks for every size in one call; a store that cannot be asked leaves
// the sizes unknown (0) and the plan still lists the names.
TEST_F(ConnectionTest, ThePlanDescribesAllStreamsInOneStat) {
  Put("x", "12345");
  Put("z", "1");
  const auto inner = Open(Ticket({"x", "y", "z"}));
  CountingConnection counting(*inner);
  KROZUBCheckoutPlan plan;
  ASSERT_HR(S_OK, plan.Make(counting));
  EXPECT_EQ(1, counting.stats);
  EXPECT_EQ(3u, counting.asked);
  ASSERT_EQ(3u, plan.Streams().size());
  EXPECT_EQ(5u, plan.Streams()[0].size);
  EXPECT_EQ(0u, plan.Streams()[1].size);
  EXPECT_EQ(6u, plan.TotalSize());

  counting.statFailure = KRO_E_ZUB_TIMEOUT;
  ASSERT_HR(S_OK, plan.Make(counting));
  EXPECT_EQ(3u, plan.Streams().size());
  EXPECT_EQ(0u, plan.TotalSize());
}

}  // namespace
