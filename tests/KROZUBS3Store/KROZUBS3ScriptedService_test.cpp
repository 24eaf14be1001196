// The S3 backend's threaded parts against a scripted S3 service on 127.0.0.1: a Stat of
// many names on several connections at once, and a reader whose blocks are fetched
// ahead, so that both also run under ThreadSanitizer without a cluster.
#include <mutex>
#include <string>
#include <vector>

#include "KROScriptedHttpPeer.h"
#include "KROThreadError.h"
#include "KROZUBS3ReadAhead.h"
#include "KROZUBS3StoreBackend.h"
#include "KROZUBS3StreamReader.h"
#include "KROZUBStoreTestSupport.h"

namespace {

using kro_store_test::Bytes;
using kro_store_test::Md5Of;
using kro_test::ScriptedHttpPeer;

std::unique_ptr<KROZUBStoreBackend> BackendOf(const ScriptedHttpPeer& peer) {
  std::unique_ptr<KROZUBStoreBackend> backend;
  KROZUBS3Credentials credentials{"AKEY", "SKEY"};
  EXPECT_HR(S_OK, KROZUBS3StoreBackend::Open(
                      "s3://bucket/p?endpoint=" + peer.Origin() + "&region=us-east-1", credentials,
                      backend));
  return backend;
}

std::string NameOf(const ScriptedHttpPeer::Seen& request) {
  return request.target.substr(request.target.rfind('/') + 1);
}

std::vector<std::string> Record(const std::string& bytes) {
  return {"x-amz-meta-size: " + std::to_string(bytes.size()),
          "x-amz-meta-md5: " + Md5Of(bytes).ToHex()};
}

TEST(S3ScriptedService, ManyNamesAreAskedAtOnceAndAnsweredEachInItsPlace) {
  ScriptedHttpPeer peer([](const ScriptedHttpPeer::Seen& request, std::size_t) {
    const std::string name = NameOf(request);
    if (name.rfind("gone", 0) == 0) return ScriptedHttpPeer::Reply{404, {}, ""};
    if (name == "bare") return ScriptedHttpPeer::Reply{200, {}, ""};
    return ScriptedHttpPeer::Reply{200, Record(name + "-bytes"), ""};
  });
  const auto backend = BackendOf(peer);
  std::vector<KROUnicodeString> names;
  std::vector<HRESULT> expected;
  for (int i = 0; i < 50; ++i) {
    names.emplace_back("s" + std::to_string(i));
    expected.push_back(S_OK);
    if (i % 10 == 3) {
      names.emplace_back("gone" + std::to_string(i));
      expected.push_back(STG_E_FILENOTFOUND);
    }
  }
  names.emplace_back("bare");
  expected.push_back(KRO_E_ZUB_STREAM_DAMAGED);
  names.emplace_back(".hidden");
  expected.push_back(E_INVALIDARG);

  std::vector<KROZUBStatResult> entries(names.size());
  ASSERT_HR(S_OK, backend->StatMany(names, entries));
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_HR(expected[i], entries[i].result) << names[i].str();
    if (SUCCEEDED(expected[i])) {
      EXPECT_EQ(names[i].str().size() + 6, entries[i].info.size) << names[i].str();
      EXPECT_EQ(Md5Of(names[i].str() + "-bytes"), entries[i].info.md5) << names[i].str();
    }
  }
  std::vector<std::string> asked;
  for (const auto& request : peer.Requests()) {
    EXPECT_EQ("HEAD", request.method);
    asked.push_back(NameOf(request));
  }
  EXPECT_THAT(asked, testing::Not(testing::Contains(".hidden")))
      << "a name that is not a stream name is never asked";
  EXPECT_THAT(asked, testing::SizeIs(names.size() - 1)) << "every other name once";
}

// An object served in ranges with If-Match, under an ETag a test may change meanwhile.
class ScriptedObject {
 public:
  explicit ScriptedObject(std::string bytes) : _bytes(std::move(bytes)) {}

  ScriptedHttpPeer::Reply Answer(const ScriptedHttpPeer::Seen& request) {
    const std::string etag = Etag();
    const std::string match = request.Header("if-match");
    if (!match.empty() && match != etag) return {412, {}, ""};
    const std::string range = request.Header("range");  // "bytes=FIRST-LAST"
    const std::size_t dash = range.find('-');
    const std::size_t first = std::stoul(range.substr(6, dash - 6));
    const std::size_t last =
        std::min<std::size_t>(std::stoul(range.substr(dash + 1)), _bytes.size() - 1);
    std::vector<std::string> headers = Record(_bytes);
    headers.push_back("ETag: " + etag);
    headers.push_back("Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                      "/" + std::to_string(_bytes.size()));
    return {206, headers, _bytes.substr(first, last - first + 1)};
  }
  void Replace() {
    std::lock_guard<std::mutex> lock(_mutex);
    _etag = "\"second\"";
  }
  const std::string& Bytes() const { return _bytes; }

 private:
  std::string Etag() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _etag;
  }

  const std::string _bytes;
  std::mutex _mutex;
  std::string _etag = "\"first\"";
};

constexpr std::size_t kLong =
    KROZUBS3StreamReader::kFirstSize + 3 * KROZUBS3ReadAhead::kBlockSize + 777;

TEST(S3ScriptedService, BlocksFetchedAheadArriveWholeAndInOrder) {
  ScriptedObject object(Bytes(kLong, 9));
  ScriptedHttpPeer peer(
      [&](const ScriptedHttpPeer::Seen& request, std::size_t) { return object.Answer(request); });
  const auto backend = BackendOf(peer);
  std::unique_ptr<KROZUBStreamReader> reader;
  ASSERT_HR(S_OK, backend->Get(KROUnicodeString("doc"), reader));
  std::string got;
  std::vector<char> buffer(300001);
  for (;;) {
    std::size_t read = 0;
    ASSERT_HR(S_OK, reader->Read(buffer.data(), buffer.size(), &read));
    if (read == 0) break;
    got.append(buffer.data(), read);
  }
  EXPECT_TRUE(got == object.Bytes()) << got.size() << " bytes of " << kLong;
  // The open is one GET, whose answer carries the size, the ETag and the record: no HEAD
  // first, and nothing to match yet.
  ASSERT_FALSE(peer.Requests().empty());
  EXPECT_EQ("GET", peer.Requests().front().method);
  EXPECT_EQ("", peer.Requests().front().Header("if-match"));
  for (const auto& request : peer.Requests()) {
    EXPECT_EQ("GET", request.method) << request.Header("range");
    if (request.Header("range").rfind("bytes=0-", 0) != 0) {
      EXPECT_EQ("\"first\"", request.Header("if-match")) << request.Header("range");
    }
  }
}

TEST(S3ScriptedService, AReaderWhoseObjectIsReplacedAheadFailsAndStaysFailed) {
  ScriptedObject object(Bytes(kLong, 4));
  ScriptedHttpPeer peer(
      [&](const ScriptedHttpPeer::Seen& request, std::size_t) { return object.Answer(request); });
  const auto backend = BackendOf(peer);
  std::unique_ptr<KROZUBStreamReader> reader;
  ASSERT_HR(S_OK, backend->Get(KROUnicodeString("doc"), reader));
  ASSERT_HR(S_OK, reader->Skip(KROZUBS3StreamReader::kFirstSize));
  object.Replace();
  std::vector<char> buffer(65536);
  std::size_t read = 0;
  EXPECT_HR(KRO_E_ZUB_RETRYABLE, reader->Read(buffer.data(), buffer.size(), &read));
  EXPECT_THAT(KROThreadError::Text().str(), testing::HasSubstr("replaced while being read"));
  EXPECT_HR(KRO_E_ZUB_RETRYABLE, reader->Read(buffer.data(), buffer.size(), &read));
}

}  // namespace
