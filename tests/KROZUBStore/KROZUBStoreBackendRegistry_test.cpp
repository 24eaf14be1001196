// The backend registry: an action URL reaches the factory of its scheme, and only a
// registered scheme whose factory accepts the URL gives a store.
#include "KROZUBStoreBackendRegistry.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KROZUBStoreService.h"
#include "KROZUBStoreTestSupport.h"

namespace {

constexpr const char* kScheme = "kro-registry-test";

// A backend that only describes streams, with the size it was made for.
class DescribingBackend final : public KROZUBStoreBackend {
 public:
  explicit DescribingBackend(std::uint64_t size) : _size(size) {}
  HRESULT BeginPut(const KROUnicodeString&, const KROZUBStreamInfo*,
                   std::unique_ptr<KROZUBStreamWriter>&) override {
    return E_NOTIMPL;
  }
  HRESULT BeginBatch(std::unique_ptr<KROZUBStoreBatch>&) override { return E_NOTIMPL; }
  HRESULT AdoptFile(const KROUnicodeString&, const std::string&, std::string_view,
                    const KROZUBStreamInfo&) override {
    return E_NOTIMPL;
  }
  HRESULT Get(const KROUnicodeString&, std::unique_ptr<KROZUBStreamReader>&) override {
    return E_NOTIMPL;
  }
  HRESULT Stat(const KROUnicodeString&, KROZUBStreamInfo& info) override {
    info = {_size, KROMD5::DEFAULT_KROMD5};
    return S_OK;
  }
  HRESULT Remove(const KROUnicodeString&) override { return E_NOTIMPL; }
  KROUnicodeString LocalPath(const KROUnicodeString&) const override { return {}; }

 private:
  std::uint64_t _size;
};

// What the test scheme's factory was asked, and its answers: "<scheme>://<size>" gives a
// describing backend of that size; "<scheme>://refuse" E_FAIL, "<scheme>://memory"
// E_OUTOFMEMORY, "<scheme>://nothing" S_OK without a backend.
struct Asked {
  std::mutex mutex;
  std::vector<std::string> urls;
};
Asked& FactoryLog() {
  static Asked asked;
  return asked;
}

HRESULT TestFactory(const KROUnicodeString& url, std::unique_ptr<KROZUBStoreBackend>& backend) {
  {
    std::lock_guard<std::mutex> lock(FactoryLog().mutex);
    FactoryLog().urls.push_back(url.str());
  }
  const std::string rest = url.str().substr(std::string(kScheme).size() + 3);
  if (rest == "refuse") return E_FAIL;
  if (rest == "memory") return E_OUTOFMEMORY;
  if (rest == "nothing") return S_OK;
  backend = std::make_unique<DescribingBackend>(std::stoull(rest));
  return S_OK;
}

// Registers the test scheme once per process (tests may run in one process, repeated).
HRESULT RegisterTestScheme() {
  static const HRESULT registered = KROZUBStoreBackendRegistry::Register(kScheme, &TestFactory);
  return registered;
}

TEST(KROZUBStoreBackendRegistry, ARegisteredSchemeReachesItsFactoryThroughTheService) {
  ASSERT_HR(S_OK, RegisterTestScheme());
  const std::string url = std::string(kScheme) + "://42";
  std::unique_ptr<KROZUBStoreService> service;
  ASSERT_HR(S_OK, KROZUBStoreService::Open(KROUnicodeString(url), service));
  {
    std::lock_guard<std::mutex> lock(FactoryLog().mutex);
    ASSERT_FALSE(FactoryLog().urls.empty());
    EXPECT_EQ(url, FactoryLog().urls.back());
  }
  KROZUBStreamInfo info;
  ASSERT_HR(S_OK, service->Stat(KROUnicodeString("any"), info));
  EXPECT_EQ(42u, info.size) << "the service works over the backend the factory made";
  EXPECT_EQ(url, service->ActionUrl().str());
}

struct RefusedCase {
  const char* name;
  std::string url;
  HRESULT expected;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class KROZUBStoreBackendRefusals : public testing::TestWithParam<RefusedCase> {};

// Neither the registry nor the service gives a store for these, and the factory's own
// failures other than memory all read as an action URL that is not served.
TEST_P(KROZUBStoreBackendRefusals, NoBackendIsOpened) {
  ASSERT_HR(S_OK, RegisterTestScheme());
  const KROUnicodeString url(GetParam().url);
  std::unique_ptr<KROZUBStoreBackend> backend;
  EXPECT_HR(GetParam().expected, KROZUBStoreBackendRegistry::Open(url, backend));
  EXPECT_EQ(nullptr, backend);
  std::unique_ptr<KROZUBStoreService> service;
  EXPECT_HR(GetParam().expected, KROZUBStoreService::Open(url, service));
  EXPECT_EQ(nullptr, service);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, KROZUBStoreBackendRefusals,
    testing::Values(
        RefusedCase{"UnknownScheme", "kro-nobody://store", E_INVALIDARG},
        RefusedCase{"SchemeInAnotherCase", "FILE:///srv/main", E_INVALIDARG},
        RefusedCase{"NoScheme", "/srv/main", E_INVALIDARG},
        RefusedCase{"EmptyScheme", ":///srv/main", E_INVALIDARG},
        RefusedCase{"Empty", "", E_INVALIDARG},
        RefusedCase{"FileFactoryRefuses", "file:relative", E_INVALIDARG},
        RefusedCase{"FactoryFails", std::string(kScheme) + "://refuse", E_INVALIDARG},
        RefusedCase{"FactoryGivesNothing", std::string(kScheme) + "://nothing", E_INVALIDARG},
        RefusedCase{"FactoryOutOfMemory", std::string(kScheme) + "://memory", E_OUTOFMEMORY}),
    [](const testing::TestParamInfo<RefusedCase>& param) { return param.param.name; });

// A scheme is registered once: a second factory for it, for "file" too, is refused and
// the first one keeps serving; malformed schemes and empty factories are refused.
TEST(KROZUBStoreBackendRegistry, RegistrationsThatCannotServeAreRefused) {
  ASSERT_HR(S_OK, RegisterTestScheme());
  const KROZUBStoreBackendFactory refuseAll =
      [](const KROUnicodeString&, std::unique_ptr<KROZUBStoreBackend>&) { return E_FAIL; };
  EXPECT_HR(E_INVALIDARG, KROZUBStoreBackendRegistry::Register(kScheme, refuseAll));
  EXPECT_HR(E_INVALIDARG, KROZUBStoreBackendRegistry::Register("file", refuseAll));
  for (const char* scheme : {"", "1abc", "-abc", "a b", "a:b", "a/b", "kro\xc3\xa9"}) {
    EXPECT_HR(E_INVALIDARG, KROZUBStoreBackendRegistry::Register(scheme, refuseAll))
        << '"' << scheme << '"';
  }
  EXPECT_HR(E_INVALIDARG, KROZUBStoreBackendRegistry::Register("kro-registry-empty", {}));

  std::unique_ptr<KROZUBStoreBackend> backend;
  EXPECT_HR(S_OK, KROZUBStoreBackendRegistry::Open(KROUnicodeString(std::string(kScheme) + "://7"),
                                                   backend));
  EXPECT_HR(S_OK, KROZUBStoreBackendRegistry::Open(KROUnicodeString("file:///srv/main"), backend));
  EXPECT_HR(E_INVALIDARG,
            KROZUBStoreBackendRegistry::Open(KROUnicodeString("kro-registry-empty://x"), backend));
}

// Schemes registered while other threads open stores: every registration lands once and
// every open finds its factory.
TEST(KROZUBStoreBackendRegistry, RegistersAndOpensFromManyThreadsAtOnce) {
  ASSERT_HR(S_OK, RegisterTestScheme());
  static std::atomic<int> round{0};  // fresh schemes each time the test runs in a process
  const std::string prefix = "kro-thread-" + std::to_string(round++) + "-";
  constexpr int kThreads = 6;
  constexpr int kOpens = 50;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string scheme = prefix + std::to_string(t);
      if (KROZUBStoreBackendRegistry::Register(scheme, &TestFactory) != S_OK) ++failures;
      for (int i = 0; i < kOpens; ++i) {
        std::unique_ptr<KROZUBStoreBackend> backend;
        const std::string own = std::string(kScheme) + "://" + std::to_string(i);
        if (KROZUBStoreBackendRegistry::Open(KROUnicodeString(own), backend) != S_OK) ++failures;
        if (KROZUBStoreBackendRegistry::Open(KROUnicodeString("file:///srv/main"), backend) != S_OK)
          ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_HR(E_INVALIDARG,
              KROZUBStoreBackendRegistry::Register(prefix + std::to_string(t), &TestFactory));
  }
}

}  // namespace
