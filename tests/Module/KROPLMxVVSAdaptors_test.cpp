// The component's interface adaptors: every interface is reachable from every other,
// each operation reaches the one component it was asked of (or is answered by the
// adaptor where that is the rule), and the component lives while any adaptor does.
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "KROIVVSInterfaces.h"
#include "KROObjectModeler.h"
#include "KROObjectModelerInternals.h"
#include "KROOmxSR.h"
#include "KROPLMxStreamSizeService.h"
#include "KROPLMxVVSComponent.h"
#include "KROPLMxVVSComponentSendFactory.h"
#include "KROTestSupport.h"

namespace {

using kro_test::TempDir;

// The name serves twice: as part of the generated test names and, after "KROIVVS", as the class
// name expected of the adaptor.
struct InterfaceInfo {
  const char* name;
  const IID* iid;
};

// The order matters: Operation::interfaceIndex and the integer test parameters are positions in
// this array, so a new entry belongs at the end. An entry put in the middle would make the rows of
// Operations() cast adaptors to the wrong interface.
const InterfaceInfo kInterfaces[] = {
    {"SoftComponent", &IID_KROIVVSSoftComponent},
    {"SoftComponentLifeCycle", &IID_KROIVVSSoftComponentLifeCycle},
    {"VaultAccess", &IID_KROIVVSVaultAccess},
    {"VaultQuery", &IID_KROIVVSVaultQuery},
    {"VaultUrlLifeCycleManager", &IID_KROIVVSVaultUrlLifeCycleManager},
    {"SoftComponentTransactionManager", &IID_KROIVVSSoftComponentTransactionManager},
    {"HardLinkManager", &IID_KROIVVSHardLinkManager},
    {"VaultCheck", &IID_KROIVVSVaultCheck},
    {"MassiveSendExtFactory", &IID_KROIVVSMassiveSendExtFactory},
};
constexpr int kInterfaceCount = static_cast<int>(std::size(kInterfaces));

// A failed query is recorded as a test failure but does not stop the test, so callers check the
// returned pointer before they use it.
KROOmxSR<KROBaseUnknown> Query(KROBaseUnknown* object, const IID& iid) {
  KROOmxSR<KROBaseUnknown> result;
  EXPECT_HR(S_OK, KROQueryInterface(object, iid, result.Put()));
  return result;
}

// A component that records which of its operations ran on it, with the address of the
// first argument and a result of its own, so that a test sees that an adaptor called
// this very object with the caller's arguments and handed its answer back unchanged.
class ObservedComponent : public KROPLMxVVSComponent {
 public:
  // The argument is kept only to compare addresses. It must not be dereferenced, as the object it
  // points to may be gone once the call has returned.
  struct Call {
    std::string operation;
    const void* argument;
  };

  // One counter for all instances in the process. Other tests add to it as well, so a test
  // compares it with a value read beforehand, not with zero.
  static inline std::atomic<int> destroyed{0};
  ~ObservedComponent() override { ++destroyed; }

  // Based on the component's class, so the component's adaptors serve it.
  const KROMetaClass* GetMetaObject() const override {
    static const KROMetaClass* meta = obr::internal::fct_RetrieveMetaObject(
        "KROPLMxVVSObservedComponent", KROMetaClass::Implementation,
        KROPLMxVVSComponent::MetaObject(), "KROnull", "KROPLMxVVSTests", sizeof(ObservedComponent));
    return meta;
  }

  std::vector<Call> calls;

  // The result each operation answers: 0x100 + its position in kOperations.
  static HRESULT ResultOf(const std::string& operation);

  // This operation returns a string and has no result code to hand back, so the fixed text stands
  // in for it: the matching row of Operations() turns "observed" into the expected result.
  KROUnicodeString GetComponentName() override {
    Record("GetComponentName", nullptr);
    return "observed";
  }
  KROUnicodeString GetComponentVersion() override {
    Record("GetComponentVersion", nullptr);
    return "observed-version";
  }
  // Recorded although it has no row in Operations(): a call that got through would answer 0x200
  // and leave an entry in calls, which the GetProperty tests on an observed component would
  // notice.
  HRESULT Get_Property(const KROUnicodeString& key, KROUnicodeString&) override {
    return Record("Get_Property", &key);
  }
  HRESULT Set_Property(const KROUnicodeString& key, const KROUnicodeString&) override {
    return Record("Set_Property", &key);
  }
  HRESULT Init(const KROVVSUnicodeStringHashtable& p) override { return Record("Init", &p); }
  HRESULT Terminate() override { return Record("Terminate", nullptr); }
  HRESULT OpenConnection(const KROVVSUrl& url, KROVVSURLConnection&, KROVVSTransaction*) override {
    return Record("OpenConnection", &url);
  }
  // Records the address of the caller's pointer variable, not its value, which is null in these
  // tests. An adaptor that passed a local variable of its own would be noticed.
  HRESULT CreateCopy(KROIVVSMassiveCopy*& copy) override { return Record("CreateCopy", &copy); }
  HRESULT CreateCopyAsync(KROIVVSMassiveCopy*& copy) override {
    return Record("CreateCopyAsync", &copy);
  }
  // Like Get_Property, this has no row in Operations(), since the adaptor is expected to answer
  // without the component.
  HRESULT GetSizeOfStreams(const KROListPtrKROVVSUrl& urls, KROListValInt64*) override {
    return Record("GetSizeOfStreams", &urls);
  }
  HRESULT GetStreamMD5(const KROVVSUrl& url, KROMD5&) override {
    return Record("GetStreamMD5", &url);
  }
  HRESULT CheckStreamIntegrity(const KROVVSUrl& url, const KROMD5&) override {
    return Record("CheckStreamIntegrity", &url);
  }
  HRESULT QueryUrls(const KROUnicodeString& query, KROListPtrKROVVSUrl&) override {
    return Record("QueryUrls", &query);
  }
  HRESULT CreateUrl(const KROVVSUrl& model, KROVVSUrl&) override {
    return Record("CreateUrl", &model);
  }
  HRESULT DeleteUrl(const KROVVSUrl& url, KROVVSTransaction*) override {
    return Record("DeleteUrl", &url);
  }
  HRESULT ReleaseUrl(const KROVVSUrl& url, KROVVSTransaction*) override {
    return Record("ReleaseUrl", &url);
  }
  HRESULT UrlPrefixToRegister(KROListPtrKROVVSUrl& prefixes) override {
    return Record("UrlPrefixToRegister", &prefixes);
  }
  HRESULT SupportLargeFile(const KROOmxKeyString& protocol) override {
    return Record("SupportLargeFile", &protocol);
  }
  HRESULT CreateLargeFileUrl(const KROUnicodeString& path, KROVVSUrl&) override {
    return Record("CreateLargeFileUrl", &path);
  }
  HRESULT GetLargeFileFullPath(KROVVSUrl& url, KROUnicodeString&) override {
    return Record("GetLargeFileFullPath", &url);
  }
  // The transaction is already a pointer, so it is recorded as it stands; taking its address would
  // give that of the local parameter.
  HRESULT BeginTransaction(KROVVSTransaction* transaction) override {
    return Record("BeginTransaction", transaction);
  }
  HRESULT EndTransaction(KROVVSTransaction* transaction) override {
    return Record("EndTransaction", transaction);
  }
  HRESULT CheckURLs(const KROListPtrKROVVSUrl& urls, KROListValKROVVSReport&) override {
    return Record("CheckURLs", &urls);
  }

 private:
  // The call is stored before the result is looked up by the same name, so the name given here
  // must match the one in Operations() exactly. A misspelt name would answer 0x200.
  HRESULT Record(const char* operation, const void* argument) {
    calls.push_back({operation, argument});
    return ResultOf(operation);
  }
};

// The arguments the table passes; their addresses are what the component must see.
struct Arguments {
  KROUnicodeString text{"text"};
  KROUnicodeString out;
  KROVVSUrl url{KROOmxKeyString("zub"), KROOmxKeyString(), "(00)SDv1()"};
  KROVVSUrl outUrl;
  KROVVSURLConnection connection;
  KROVVSTransaction transaction;
  // Stays null throughout, because the observed component records the call without creating a
  // copy; nothing has to be released.
  KROIVVSMassiveCopy* copy = nullptr;
  KROListPtrKROVVSUrl urls;
  KROListValKROVVSReport reports;
  KROVVSUnicodeStringHashtable properties;
  KROOmxKeyString protocol{"zub"};
  KROMD5 md5;
};

// One row of the delegation table: how to make a call through an adaptor and what the component
// should then have seen.
struct Operation {
  const char* name;
  int interfaceIndex;
  // Calls the operation on an adaptor of that interface; returns its result and the
  // address of the argument the component should receive.
  std::function<HRESULT(KROBaseUnknown*, Arguments&, const void*&)> call;
};

// The cast is not checked at run time. The adaptor must have been obtained by a query for the same
// interface I, which is why each row pairs its cast with an index into kInterfaces.
template <typename I>
I* As(KROBaseUnknown* adaptor) {
  return static_cast<I*>(adaptor);
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The position of a row fixes its expected result: GetComponentName is 0x100, Set_Property
// 0x102 and the last of the 21 rows, CheckURLs, 0x114. ResultOf reads the same table, so moving a
// row changes both sides together.
const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
      {"GetComponentName", 0,
       [](KROBaseUnknown* a, Arguments&, const void*& arg) {
         arg = nullptr;
         // Maps the returned text to the result code that the delegation test expects. Any other
         // text becomes E_FAIL, so this row is judged by the same comparison as the others.
         return As<KROIVVSSoftComponent>(a)->GetComponentName() == KROUnicodeString("observed")
                    ? ObservedComponent::ResultOf("GetComponentName")
                    : E_FAIL;
       }},
      {"GetComponentVersion", 0,
       [](KROBaseUnknown* a, Arguments&, const void*& arg) {
         arg = nullptr;
         return As<KROIVVSSoftComponent>(a)->GetComponentVersion() ==
                        KROUnicodeString("observed-version")
                    ? ObservedComponent::ResultOf("GetComponentVersion")
                    : E_FAIL;
       }},
      {"Set_Property", 0,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         // Only the key is compared by address; the observed component ignores the value.
         arg = &x.text;
         return As<KROIVVSSoftComponent>(a)->Set_Property(x.text, x.out);
       }},
      {"Init", 1,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         arg = &x.properties;
         return As<KROIVVSSoftComponentLifeCycle>(a)->Init(x.properties);
       }},
      {"Terminate", 1,
       [](KROBaseUnknown* a, Arguments&, const void*& arg) {
         arg = nullptr;
         return As<KROIVVSSoftComponentLifeCycle>(a)->Terminate();
       }},
      {"OpenConnection", 2,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         // The URL is the argument compared; the connection and the transaction are passed along
         // but not recorded.
         arg = &x.url;
         return As<KROIVVSVaultAccess>(a)->OpenConnection(x.url, x.connection, &x.transaction);
       }},
      {"CreateCopy", 2,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         // The address of the pointer variable itself, since the operation takes it by reference
         // and the component records that address.
         arg = &x.copy;
         return As<KROIVVSVaultAccess>(a)->CreateCopy(x.copy);
       }},
      {"CreateCopyAsync", 2,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         arg = &x.copy;
         return As<KROIVVSVaultAccess>(a)->CreateCopyAsync(x.copy);
       }},
      {"GetStreamMD5", 2,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         arg = &x.url;
         return As<KROIVVSVaultAccess>(a)->GetStreamMD5(x.url, x.md5);
       }},
      {"CheckStreamIntegrity", 2,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         arg = &x.url;
         return As<KROIVVSVaultAccess>(a)->CheckStreamIntegrity(x.url, x.md5);
       }},
      {"QueryUrls", 3,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         arg = &x.text;
         return As<KROIVVSVaultQuery>(a)->QueryUrls(x.text, x.urls);
       }},
      {"CreateUrl", 4,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         arg = &x.url;
         return As<KROIVVSVaultUrlLifeCycleManager>(a)->CreateUrl(x.url, x.outUrl);
       }},
      {"DeleteUrl", 4,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         arg = &x.url;
         return As<KROIVVSVaultUrlLifeCycleManager>(a)->DeleteUrl(x.url, &x.transaction);
       }},
      {"ReleaseUrl", 4,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         arg = &x.url;
         return As<KROIVVSVaultUrlLifeCycleManager>(a)->ReleaseUrl(x.url, &x.transaction);
       }},
      {"UrlPrefixToRegister", 4,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         arg = &x.urls;
         return As<KROIVVSVaultUrlLifeCycleManager>(a)->UrlPrefixToRegister(x.urls);
       }},
      {"BeginTransaction", 5,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         // BeginTransaction and EndTransaction take a pointer, so the address expected here is the
         // very value that is passed.
         arg = &x.transaction;
         return As<KROIVVSSoftComponentTransactionManager>(a)->BeginTransaction(&x.transaction);
       }},
      {"EndTransaction", 5,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         arg = &x.transaction;
         return As<KROIVVSSoftComponentTransactionManager>(a)->EndTransaction(&x.transaction);
       }},
      {"SupportLargeFile", 6,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         arg = &x.protocol;
         return As<KROIVVSHardLinkManager>(a)->SupportLargeFile(x.protocol);
       }},
      {"CreateLargeFileUrl", 6,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         arg = &x.text;
         return As<KROIVVSHardLinkManager>(a)->CreateLargeFileUrl(x.text, x.outUrl);
       }},
      {"GetLargeFileFullPath", 6,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         arg = &x.url;
         return As<KROIVVSHardLinkManager>(a)->GetLargeFileFullPath(x.url, x.out);
       }},
      {"CheckURLs", 7,
       [](KROBaseUnknown* a, Arguments& x, const void*& arg) {
         arg = &x.urls;
         return As<KROIVVSVaultCheck>(a)->CheckURLs(x.urls, x.reports);
       }},
  };
  return operations;
}

// The codes are positive and therefore count as success, yet differ from S_OK and S_FALSE. An
// adaptor that answered with a plain success of its own would not match. The value 0x200 stays
// distinct as long as the table has at most 256 rows.
HRESULT ObservedComponent::ResultOf(const std::string& operation) {
  const auto& operations = Operations();
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (operation == operations[i].name) return static_cast<HRESULT>(0x100 + i);
  }
  return static_cast<HRESULT>(0x200);  // an operation no adaptor should reach
}

// Adopt takes over the reference that the new object starts with, so the component goes away with
// the returned pointer unless an adaptor still holds it.
KROOmxSR<ObservedComponent> NewObserved() {
  return KROOmxSR<ObservedComponent>::Adopt(new ObservedComponent());
}

std::string InterfaceName(const testing::TestParamInfo<int>& p) {
  return kInterfaces[p.param].name;
}

// --- Reachability, on a component created by name -----------------------------------

class AdaptorQueries : public testing::TestWithParam<std::tuple<int, int>> {};

// Runs for all 81 ordered pairs of the nine interfaces, including each interface with itself. The
// component is created directly with the first interface, so an adaptor is the only thing the test
// ever holds.
TEST_P(AdaptorQueries, EveryInterfaceIsReachableFromEveryAdaptor) {
  const auto [from, to] = GetParam();
  KROOmxSR<KROBaseUnknown> source;
  ASSERT_HR(S_OK, KROObjectModeler::CreateInstance("KROPLMxVVSComponent", *kInterfaces[from].iid,
                                                   source.PutVoid()));
  ASSERT_TRUE(source);
  KROOmxSR<KROBaseUnknown> target = Query(source.Get(), *kInterfaces[to].iid);
  ASSERT_TRUE(target);
  // An adaptor reports the class of the component it serves, not its own adaptor class.
  EXPECT_STREQ("KROPLMxVVSComponent", target->IsA());
  EXPECT_TRUE(target->IsAKindOf("KROPLMxVVSComponent"));
  if (from == to) {
    // An adaptor answers its own interface itself.
    EXPECT_EQ(source.Get(), target.Get());
  } else {
    EXPECT_NE(source.Get(), target.Get());
  }
  // And back again.
  EXPECT_TRUE(Query(target.Get(), *kInterfaces[from].iid));
}

// The names are built from both interfaces, for example "VaultAccess_to_VaultCheck", which keeps
// them unique over all pairs.
INSTANTIATE_TEST_SUITE_P(AllPairs, AdaptorQueries,
                         testing::Combine(testing::Range(0, kInterfaceCount),
                                          testing::Range(0, kInterfaceCount)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& p) {
                           return std::string(kInterfaces[std::get<0>(p.param)].name) + "_to_" +
                                  kInterfaces[std::get<1>(p.param)].name;
                         });

TEST(AdaptorClasses, EachInterfaceHasItsOwnAdaptorClass) {
  auto component = KROOmxSR<KROPLMxVVSComponent>::Adopt(
      static_cast<KROPLMxVVSComponent*>(KROPLMxVVSComponent::CreateItself()));
  // Collects the class descriptions met so far, so that each new one can be compared with all
  // earlier ones.
  std::vector<const KROMetaClass*> seen;
  for (const InterfaceInfo& info : kInterfaces) {
    KROOmxSR<KROBaseUnknown> adaptor = Query(component.Get(), *info.iid);
    ASSERT_TRUE(adaptor) << info.name;
    const KROMetaClass* meta = adaptor->GetMetaObject();
    ASSERT_NE(nullptr, meta) << info.name;
    EXPECT_EQ(KROMetaClass::Adaptor, meta->GetKind()) << info.name;
    // The class id of an adaptor class is the id of the interface it implements.
    EXPECT_EQ(*info.iid, meta->ClassId()) << info.name;
    EXPECT_EQ("KROIVVS" + std::string(info.name), meta->Name());
    // The send factory is an extension with a class of its own, so its adaptor names that class as
    // its implementation instead of the component's. The comparison of addresses works because the
    // table stores pointers to the same IID objects.
    const KROMetaClass* expectedImpl = info.iid == &IID_KROIVVSMassiveSendExtFactory
                                           ? KROPLMxVVSComponentSendFactory::MetaObject()
                                           : KROPLMxVVSComponent::MetaObject();
    EXPECT_EQ(expectedImpl, meta->ImplementationMeta()) << info.name;
    // Same class description for every adaptor of that interface.
    EXPECT_EQ(meta, Query(component.Get(), *info.iid)->GetMetaObject()) << info.name;
    for (const KROMetaClass* other : seen) EXPECT_NE(other, meta) << info.name;
    seen.push_back(meta);
  }
}

// --- Delegation, on an observed component -------------------------------------------

class AdaptorDelegation : public testing::TestWithParam<int> {};

// The parameter picks the adaptor from which the others are queried. All 21 operations are thus
// tried from each of the nine starting points, and each must end at the one component created
// here.
TEST_P(AdaptorDelegation, EveryOperationReachesTheSameComponent) {
  auto component = NewObserved();
  KROOmxSR<KROBaseUnknown> source = Query(component.Get(), *kInterfaces[GetParam()].iid);
  ASSERT_TRUE(source);
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    // Queried from the starting adaptor, not from the component, so that the path between two
    // adaptors is tested too.
    KROOmxSR<KROBaseUnknown> adaptor = Query(source.Get(), *kInterfaces[op.interfaceIndex].iid);
    ASSERT_TRUE(adaptor);
    Arguments arguments;
    const void* expectedArgument = nullptr;
    // Removes the call of the previous operation; otherwise the count of one below would fail from
    // the second row on.
    component->calls.clear();
    // The call also fills expectedArgument, so the address may be compared only after this
    // statement.
    EXPECT_HR(ObservedComponent::ResultOf(op.name),
              op.call(adaptor.Get(), arguments, expectedArgument));
    // Must be an ASSERT: the next lines read calls[0], which does not exist if the adaptor never
    // reached the component.
    ASSERT_EQ(1u, component->calls.size());
    EXPECT_EQ(op.name, component->calls[0].operation);
    EXPECT_EQ(expectedArgument, component->calls[0].argument);
  }
}

// Creating a send without a transaction is expected to fail with E_FAIL, and the component must
// not see any operation while the factory handles the request.
TEST_P(AdaptorDelegation, SendFactoryInterfaceReachesTheFactoryOfThatComponent) {
  auto component = NewObserved();
  KROOmxSR<KROBaseUnknown> source = Query(component.Get(), *kInterfaces[GetParam()].iid);
  ASSERT_TRUE(source);
  KROOmxSR<KROBaseUnknown> adaptor = Query(source.Get(), IID_KROIVVSMassiveSendExtFactory);
  ASSERT_TRUE(adaptor);
  KROIVVSMassiveSend* send = nullptr;
  EXPECT_HR(E_FAIL, As<KROIVVSMassiveSendExtFactory>(adaptor.Get())->CreateSend(send, nullptr));
  EXPECT_TRUE(component->calls.empty());
  EXPECT_NE(nullptr,
            component->GetOrCreateExtension(KROPLMxVVSComponentSendFactory::MetaObject(), nullptr));
}

INSTANTIATE_TEST_SUITE_P(FromEachAdaptor, AdaptorDelegation, testing::Range(0, kInterfaceCount),
                         InterfaceName);

// The keys include known ones, an empty one and an unknown one. Each must give S_FALSE, which has
// the value 1, and leave the caller's string alone.
TEST(AdaptorOwnAnswers, GetPropertyAnswersOneWithoutAskingTheComponent) {
  auto component = NewObserved();
  KROOmxSR<KROBaseUnknown> adaptor = Query(component.Get(), IID_KROIVVSSoftComponent);
  ASSERT_TRUE(adaptor);
  for (const char* key : {"FVS.OpenCache", "Generic.Historisation", "", "unknown"}) {
    KROUnicodeString value("untouched");
    EXPECT_HR(S_FALSE, As<KROIVVSSoftComponent>(adaptor.Get())->Get_Property(key, value)) << key;
    EXPECT_EQ("untouched", value.str()) << key;
  }
  EXPECT_TRUE(component->calls.empty());
}

// Uses the real component: Init gets the properties through the life-cycle adaptor of the same
// component, and Get_Property must still answer S_FALSE with an empty value, even for those keys.
TEST(AdaptorOwnAnswers, GetPropertyAnswersOneAlsoForKeysInitReceived) {
  KROOmxSR<KROIVVSSoftComponent> soft;
  ASSERT_HR(S_OK, KROObjectModeler::CreateInstance("KROPLMxVVSComponent", IID_KROIVVSSoftComponent,
                                                   soft.PutVoid()));
  KROVVSUnicodeStringHashtable properties;
  properties.Put("FVS.OpenCache", "oc");
  properties.Put("FVS.SaveCache", "sc");
  properties.Put("FVS.ContextIdentifier", "ci");
  properties.Put("Generic.Historisation", "no");
  KROOmxSR<KROBaseUnknown> life = Query(soft.Get(), IID_KROIVVSSoftComponentLifeCycle);
  ASSERT_HR(S_OK, As<KROIVVSSoftComponentLifeCycle>(life.Get())->Init(properties));
  for (const char* key : {"FVS.OpenCache", "FVS.SaveCache", "FVS.ContextIdentifier",
                          "Generic.Historisation", "other"}) {
    KROUnicodeString value;
    EXPECT_HR(S_FALSE, soft->Get_Property(key, value)) << key;
    EXPECT_EQ("", value.str()) << key;
  }
}

TEST(AdaptorOwnAnswers, GetSizeOfStreamsIsTheProvidersAnswer) {
  TempDir dir;
  std::vector<KROVVSUrl> files;
  for (int size : {0, 5, 70000}) {
    const std::string path = (dir.path() / ("f" + std::to_string(size))).string();
    // The temporary stream is destroyed at the end of this statement, which closes the file, so
    // its full size is on disk before any size is asked for.
    std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(size), 'x');
    files.push_back(KROVVSUrl::FromFilePath(path));
  }
  // The two entries after the three readable files are a path that does not exist and a URL that
  // is not a file. They make the provider's answer for such input part of the comparison.
  files.push_back(KROVVSUrl::FromFilePath((dir.path() / "missing").string()));
  files.push_back(KROVVSUrl(KROOmxKeyString("zub"), KROOmxKeyString(), "(00)SDv1()"));

  auto component = NewObserved();
  KROOmxSR<KROBaseUnknown> adaptor = Query(component.Get(), IID_KROIVVSVaultAccess);
  ASSERT_TRUE(adaptor);
  auto* access = As<KROIVVSVaultAccess>(adaptor.Get());

  // First the three existing files alone, then all five URLs.
  for (std::size_t count : {std::size_t{3}, files.size()}) {
    KROListPtrKROVVSUrl urls;
    // The list holds pointers into files, so the vector must be complete by now: a later push_back
    // could move its elements.
    for (std::size_t i = 0; i < count; ++i) urls.Append(&files[i]);
    KROListValInt64 viaAdaptor;
    // A leftover entry that the call must clear. The direct list starts empty, so a result
    // appended after -7 would differ in size and in its first value.
    viaAdaptor.Append(-7);
    KROListValInt64 direct;
    const HRESULT expected = KROPLMxStreamSizeService::GetStreamSize(urls, &direct);
    EXPECT_HR(expected, access->GetSizeOfStreams(urls, &viaAdaptor));
    ASSERT_EQ(direct.Size(), viaAdaptor.Size());
    // These lists count from 1 to Size(), unlike the vector above.
    for (int i = 1; i <= direct.Size(); ++i) EXPECT_EQ(direct[i], viaAdaptor[i]) << i;
  }
  // The sizes known for the three files, as a sanity check of the comparison.
  KROListPtrKROVVSUrl three;
  for (int i = 0; i < 3; ++i) three.Append(&files[static_cast<std::size_t>(i)]);
  KROListValInt64 sizes;
  ASSERT_HR(S_OK, access->GetSizeOfStreams(three, &sizes));
  ASSERT_EQ(3, sizes.Size());
  EXPECT_EQ(0, sizes[1]);
  EXPECT_EQ(5, sizes[2]);
  EXPECT_EQ(70000, sizes[3]);

  // A null output list must give the same answer through the adaptor as from the provider itself.
  EXPECT_HR(KROPLMxStreamSizeService::GetStreamSize(three, nullptr),
            access->GetSizeOfStreams(three, nullptr));
  EXPECT_TRUE(component->calls.empty());
}

// --- Lifetime -----------------------------------------------------------------------

TEST(AdaptorLifetime, ComponentLivesUntilItsLastAdaptorIsReleased) {
  const int before = ObservedComponent::destroyed;
  // Held by a raw pointer so that the test can give up the creation reference itself at a chosen
  // moment.
  ObservedComponent* component = new ObservedComponent();
  KROOmxSR<KROBaseUnknown> first = Query(component, IID_KROIVVSSoftComponent);
  KROOmxSR<KROBaseUnknown> factory = Query(first.Get(), IID_KROIVVSMassiveSendExtFactory);
  KROOmxSR<KROBaseUnknown> last = Query(factory.Get(), IID_KROIVVSHardLinkManager);
  ASSERT_TRUE(first && factory && last);
  component->Release();  // the creation reference
  EXPECT_EQ(before, ObservedComponent::destroyed);

  KROIVVSMassiveSend* send = nullptr;
  KROVVSTransaction transaction;
  // The result is not checked, since only lifetime matters here. Whatever the call returns, a send
  // that was created is released at once, so that it cannot keep the component alive.
  As<KROIVVSMassiveSendExtFactory>(factory.Get())->CreateSend(send, &transaction);
  if (send) send->Release();
  first.Reset();
  factory.Reset();
  EXPECT_EQ(before, ObservedComponent::destroyed);
  // A real call through the only adaptor left: the component must still answer with its own code,
  // 0x111 for SupportLargeFile.
  EXPECT_HR(ObservedComponent::ResultOf("SupportLargeFile"),
            As<KROIVVSHardLinkManager>(last.Get())->SupportLargeFile(KROOmxKeyString("zub")));
  last.Reset();
  // Exactly one more than before, so the component was destroyed once and not twice.
  EXPECT_EQ(before + 1, ObservedComponent::destroyed);
}

TEST(AdaptorLifetime, ReleasingAnAdaptorReturnsItsRemainingCount) {
  auto component = NewObserved();
  // A raw pointer, so that no smart pointer changes the count: the query gives 1, AddRef 2, and
  // the two releases 1 and 0. The component itself is kept alive by its own reference.
  KROBaseUnknown* adaptor = nullptr;
  ASSERT_HR(S_OK, component.QueryTo(IID_KROIVVSVaultCheck, &adaptor));
  EXPECT_EQ(2u, adaptor->AddRef());
  EXPECT_EQ(1u, adaptor->Release());
  EXPECT_EQ(0u, adaptor->Release());
}

}  // namespace
