// The soft component's own operations, reached through its interfaces as the vault
// framework reaches them.
#include "KROPLMxVVSComponent.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KROIVVSInterfaces.h"
#include "KROObjectModeler.h"
#include "KROOmxSR.h"
#include "KROPLMxVVSLoadSettings.h"
#include "KROPLMxVVSTransactionKeeper.h"
#include "KROTestSupport.h"
#include "KROTrace.h"
#include "KROVVSUrlLargeFile.h"

namespace {

using kro_test::ScopedEnv;
using kro_test::StdoutCapture;
using kro_test::TempDir;

// Turns every trace channel on into a file for the scope, then back to what it was.
class ScopedTraceFile {
 public:
  // The reload has to come last: KROTrace picks up the two variables only when told to, and the
  // initializers above have set them by the time the body runs.
  ScopedTraceFile()
      : _all("KRO_TRACE", "all"), _file("KRO_TRACE_FILE", (_dir.path() / "trace.txt").string()) {
    KROTrace::ReloadSettings();
  }
  ~ScopedTraceFile() { KROTrace::ReloadSettings(); }

  // Gives all that was traced since construction, not just what is new since the last call, so
  // tests compare it with the full expected text.
  std::string Text() const {
    std::ifstream in(_dir.path() / "trace.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  // Declared before _file, whose initializer needs the directory's path. Changing the order would
  // read _dir before it is built.
  TempDir _dir;
  ScopedEnv _all;
  ScopedEnv _file;
};

// Fetches one interface of an object into a holder of its own. It uses EXPECT_HR because the fatal
// ASSERT form needs a function returning void. A failed query is therefore recorded, but the
// caller still gets the holder and goes on.
template <typename Interface>
KROOmxSR<Interface> Query(KROBaseUnknown* object, const IID& iid) {
  KROOmxSR<Interface> result;
  EXPECT_HR(S_OK, KROQueryInterface(object, iid, result.Put()));
  return result;
}

// A component made by its creation function, so that its fields can be read; it is
// driven through the adaptors all the same.
class ComponentTest : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with a component on which
  // Init has not been called.
  KROOmxSR<KROPLMxVVSComponent> _component = KROOmxSR<KROPLMxVVSComponent>::Adopt(
      static_cast<KROPLMxVVSComponent*>(KROPLMxVVSComponent::CreateItself()));

  // Goes through the life-cycle interface instead of calling the component directly. The holder is
  // a temporary that lasts until the end of the statement, long enough for Init to finish.
  HRESULT Init(const KROVVSUnicodeStringHashtable& properties) {
    return Query<KROIVVSSoftComponentLifeCycle>(_component.Get(), IID_KROIVVSSoftComponentLifeCycle)
        ->Init(properties);
  }
};

TEST(ComponentCreation, EachCreationByNameIsANewComponent) {
  KROOmxSR<KROIVVSSoftComponent> first;
  KROOmxSR<KROIVVSSoftComponent> second;
  ASSERT_HR(S_OK, KROObjectModeler::CreateInstance("KROPLMxVVSComponent", IID_KROIVVSSoftComponent,
                                                   first.PutVoid()));
  ASSERT_HR(S_OK, KROObjectModeler::CreateInstance("KROPLMxVVSComponent", IID_KROIVVSSoftComponent,
                                                   second.PutVoid()));
  ASSERT_TRUE(first && second);
  // Both holders are alive here, so different addresses do mean different components.
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_STREQ("KROPLMxVVSComponent", first->IsA());
  EXPECT_STREQ("KROPLMxVVSComponent", second->IsA());
  // The question is put to an interface pointer, yet the answer is about the component behind it.
  EXPECT_TRUE(first->IsAKindOf("KROPLMxVVSComponent"));
  // The creation reference is gone: the adaptors alone keep the components alive.
  EXPECT_EQ("KROPLMxVVS", first->GetComponentName().str());
  EXPECT_EQ("KROPLMxVVS", second->GetComponentName().str());
}

TEST(ComponentCreation, ComponentsHaveSeparateFields) {
  auto first = KROOmxSR<KROPLMxVVSComponent>::Adopt(
      static_cast<KROPLMxVVSComponent*>(KROPLMxVVSComponent::CreateItself()));
  auto second = KROOmxSR<KROPLMxVVSComponent>::Adopt(
      static_cast<KROPLMxVVSComponent*>(KROPLMxVVSComponent::CreateItself()));
  ASSERT_TRUE(first && second);
  KROVVSUnicodeStringHashtable properties;
  properties.Put("FVS.OpenCache", "open");
  properties.Put("Generic.Historisation", "no");
  // Only the first component is initialized. The second must keep an empty cache setting and a
  // flag of 1, which it would lose if the fields were shared between instances.
  ASSERT_HR(S_OK, first->Init(properties));
  EXPECT_EQ("open", first->OpenCacheSetting().str());
  EXPECT_EQ(0, first->HistorisationFlag());
  EXPECT_EQ("", second->OpenCacheSetting().str());
  EXPECT_EQ(1, second->HistorisationFlag());
}

TEST_F(ComponentTest, DescribesItsClass) {
  const KROMetaClass* meta = KROPLMxVVSComponent::MetaObject();
  ASSERT_NE(nullptr, meta);
  EXPECT_EQ(meta, KROPLMxVVSComponent::MetaObject());
  EXPECT_EQ(meta, _component->GetMetaObject());
  EXPECT_STREQ("KROPLMxVVSComponent", meta->Name());
  EXPECT_EQ(KROMetaClass::Implementation, meta->GetKind());
  EXPECT_EQ(KROBaseUnknown::MetaObject(), meta->GetBase());
  // "KROnull" is the name a class reports when it extends no other class, as an implementation
  // does.
  EXPECT_STREQ("KROnull", meta->ExtendedClassName());
  EXPECT_STREQ("KROPLMImplMx", meta->Framework());
  // The descriptor records the object's size, which has to follow the class whenever a field is
  // added or removed.
  EXPECT_EQ(sizeof(KROPLMxVVSComponent), meta->ObjectSize());

  EXPECT_STREQ("KROPLMxVVSComponent", _component->IsA());
  EXPECT_TRUE(_component->IsAKindOf("KROPLMxVVSComponent"));
  EXPECT_TRUE(_component->IsAKindOf("KROBaseUnknown"));
  // The send factory is attached to the component as an extension and is no base of it, so its
  // name is not accepted here.
  EXPECT_FALSE(_component->IsAKindOf("KROPLMxVVSComponentSendFactory"));
  EXPECT_FALSE(_component->IsAKindOf(nullptr));
}

// Shows the values set by construction alone. Later rows rely on them: whatever Init is not given
// stays empty, and the historisation flag stays 1.
TEST_F(ComponentTest, FreshComponentHasEmptySettingsAndHistorisationOn) {
  EXPECT_EQ("", _component->OpenCacheSetting().str());
  EXPECT_EQ("", _component->SaveCacheSetting().str());
  EXPECT_EQ("", _component->ContextIdentifier().str());
  EXPECT_EQ(1, _component->HistorisationFlag());
}

TEST_F(ComponentTest, NameAndVersionDoNotDependOnInit) {
  auto soft = Query<KROIVVSSoftComponent>(_component.Get(), IID_KROIVVSSoftComponent);
  EXPECT_EQ("KROPLMxVVS", soft->GetComponentName().str());
  EXPECT_EQ("1.1.1.1", soft->GetComponentVersion().str());
  KROVVSUnicodeStringHashtable properties;
  properties.Put("FVS.ContextIdentifier", "ctx");
  // The interface obtained before Init is used again after it, so initializing must neither
  // invalidate it nor change the name and version.
  ASSERT_HR(S_OK, Init(properties));
  EXPECT_EQ("KROPLMxVVS", soft->GetComponentName().str());
  EXPECT_EQ("1.1.1.1", soft->GetComponentVersion().str());
}

TEST_F(ComponentTest, ConstantOperationsIgnoreTheirArguments) {
  auto soft = Query<KROIVVSSoftComponent>(_component.Get(), IID_KROIVVSSoftComponent);
  auto life =
      Query<KROIVVSSoftComponentLifeCycle>(_component.Get(), IID_KROIVVSSoftComponentLifeCycle);
  auto query = Query<KROIVVSVaultQuery>(_component.Get(), IID_KROIVVSVaultQuery);
  auto urlLife =
      Query<KROIVVSVaultUrlLifeCycleManager>(_component.Get(), IID_KROIVVSVaultUrlLifeCycleManager);
  auto access = Query<KROIVVSVaultAccess>(_component.Get(), IID_KROIVVSVaultAccess);

  // Properties are taken by Init only: setting the same key through this interface is refused.
  EXPECT_HR(E_NOTIMPL, soft->Set_Property("FVS.OpenCache", "x"));
  EXPECT_HR(S_OK, life->Terminate());
  KROListPtrKROVVSUrl found;
  // A query is answered as a success with nothing found, so a caller cannot take S_OK to mean that
  // there is a result.
  EXPECT_HR(S_OK, query->QueryUrls("anything", found));
  EXPECT_EQ(0, found.Size());

  KROVVSUrl model(KROOmxKeyString("zub"), KROOmxKeyString(), "(00)SDv1()");
  KROVVSUrl made;
  KROVVSTransaction transaction;
  EXPECT_HR(E_NOTIMPL, urlLife->CreateUrl(model, made));
  // The refused creation must leave the output URL unset, so that it cannot be mistaken for a new
  // one.
  EXPECT_FALSE(made.IsSet());
  EXPECT_HR(E_NOTIMPL, urlLife->DeleteUrl(model, &transaction));
  EXPECT_HR(E_NOTIMPL, urlLife->DeleteUrl(model, nullptr));
  // Releasing succeeds where deleting is not implemented. Neither answer depends on the
  // transaction, which is why each call is repeated with null.
  EXPECT_HR(S_OK, urlLife->ReleaseUrl(model, &transaction));
  EXPECT_HR(S_OK, urlLife->ReleaseUrl(model, nullptr));

  // The framework's defaults, which the component keeps.
  KROIVVSMassiveCopy* copy = reinterpret_cast<KROIVVSMassiveCopy*>(1);
  // The pointer starts at the non-null value 1, so the null check after the call shows that it was
  // cleared even though the call answers E_NOTIMPL.
  EXPECT_HR(E_NOTIMPL, access->CreateCopyAsync(copy));
  EXPECT_EQ(nullptr, copy);
  KROMD5 md5;
  EXPECT_HR(E_NOTIMPL, access->GetStreamMD5(model, md5));
  EXPECT_HR(E_NOTIMPL, access->CheckStreamIntegrity(model, md5));
}

struct InitCase {
  const char* name;
  // Key and value pairs put into the table in this order before Init is called.
  std::vector<std::pair<std::string, std::string>> properties;
  std::string openCache, saveCache, contextIdentifier;
  // Expected flag: 0 when the value is exactly "no", 1 for the other values tried and when the key
  // is absent.
  int historisation;
};

// Combines the fixture with WithParamInterface because ComponentTest already derives from
// testing::Test. TestWithParam would bring in that base a second time.
class ComponentInit : public ComponentTest, public testing::WithParamInterface<InitCase> {};

TEST_P(ComponentInit, StoresTheProperties) {
  KROVVSUnicodeStringHashtable properties;
  for (const auto& [key, value] : GetParam().properties) properties.Put(key, value);
  EXPECT_HR(S_OK, Init(properties));
  EXPECT_EQ(GetParam().openCache, _component->OpenCacheSetting().str());
  EXPECT_EQ(GetParam().saveCache, _component->SaveCacheSetting().str());
  EXPECT_EQ(GetParam().contextIdentifier, _component->ContextIdentifier().str());
  EXPECT_EQ(GetParam().historisation, _component->HistorisationFlag());
}

// Keys and values are matched exactly. In OtherKeysIgnored, "fvs.opencache" differs in case and
// "FVS.OpenCache " ends in a blank, so neither reaches the setting, which stays empty. "NO"
// likewise leaves the flag at 1.
INSTANTIATE_TEST_SUITE_P(
    Keys, ComponentInit,
    testing::Values(
        InitCase{"NoKeys", {}, "", "", "", 1},
        InitCase{"AllKeysHistorisationNo",
                 {{"FVS.OpenCache", "oc"},
                  {"FVS.SaveCache", "sc"},
                  {"FVS.ContextIdentifier", "ci"},
                  {"Generic.Historisation", "no"}},
                 "oc",
                 "sc",
                 "ci",
                 0},
        InitCase{"HistorisationYes", {{"Generic.Historisation", "yes"}}, "", "", "", 1},
        InitCase{"HistorisationIsCaseSensitive", {{"Generic.Historisation", "NO"}}, "", "", "", 1},
        InitCase{"HistorisationEmpty", {{"Generic.Historisation", ""}}, "", "", "", 1},
        InitCase{"OtherKeysIgnored",
                 {{"fvs.opencache", "lower"}, {"FVS.OpenCache ", "blank"}, {"Other", "x"}},
                 "",
                 "",
                 "",
                 1}),
    [](const testing::TestParamInfo<InitCase>& p) { return std::string(p.param.name); });

TEST_F(ComponentTest, LaterInitKeepsWhatItDoesNotMention) {
  KROVVSUnicodeStringHashtable first;
  first.Put("FVS.OpenCache", "oc");
  first.Put("Generic.Historisation", "no");
  ASSERT_HR(S_OK, Init(first));
  KROVVSUnicodeStringHashtable second;
  second.Put("FVS.SaveCache", "sc");
  // A later "yes" does not turn historisation on again. The flag starts at 1, the first Init takes
  // it to 0, and it is still 0 at the end.
  second.Put("Generic.Historisation", "yes");
  ASSERT_HR(S_OK, Init(second));
  // The second table has no such key, so the value from the first Init must survive. Init updates
  // what it finds and does not reset the rest.
  EXPECT_EQ("oc", _component->OpenCacheSetting().str());
  EXPECT_EQ("sc", _component->SaveCacheSetting().str());
  EXPECT_EQ(0, _component->HistorisationFlag());
}

TEST_F(ComponentTest, InitAndUrlPrefixToRegisterTrace) {
  ScopedTraceFile trace;
  ASSERT_HR(S_OK, Init(KROVVSUnicodeStringHashtable()));
  KROListPtrKROVVSUrl prefixes;
  ASSERT_HR(S_OK, _component->UrlPrefixToRegister(prefixes));
  // UrlPrefixToRegister allocates the URLs and leaves them to the caller to delete. The list
  // counts from 1, so the loop runs up to and including Size().
  for (int i = 1; i <= prefixes.Size(); ++i) delete prefixes[i];
  // Init writes a line on entry and another on success, while UrlPrefixToRegister writes only the
  // first kind. Fetching the life-cycle interface inside the fixture's Init adds nothing.
  EXPECT_EQ(
      "KROPLMxVVSComponent::Init called\n"
      "KROPLMxVVSComponent::Init OK\n"
      "KROPLMxVVSComponent::UrlPrefixToRegister called\n",
      trace.Text());
}

TEST_F(ComponentTest, UrlPrefixToRegisterAppendsTheThreeSchemesInOrder) {
  auto urlLife =
      Query<KROIVVSVaultUrlLifeCycleManager>(_component.Get(), IID_KROIVVSVaultUrlLifeCycleManager);
  KROVVSUrl existing(KROOmxKeyString("file"), KROOmxKeyString(), "/tmp/x");
  KROListPtrKROVVSUrl prefixes;
  // The list holds bare pointers, so it can carry this local URL. It must not be deleted with the
  // allocated ones, which is why the clean-up below starts at 2.
  prefixes.Append(&existing);
  ASSERT_HR(S_OK, urlLife->UrlPrefixToRegister(prefixes));
  // One entry was there and three are appended, 1 + 3 = 4. A count of 3 would mean that the
  // caller's entry had been dropped.
  ASSERT_EQ(4, prefixes.Size());
  EXPECT_EQ(&existing, prefixes[1]);
  const char* expected[] = {"plmx", "zub", "largefile"};
  for (int i = 0; i < 3; ++i) {
    // The list counts from 1 and its first place is taken by the existing URL, so i = 0 reads
    // entry 2, "plmx", and i = 2 reads entry 4, "largefile".
    const KROVVSUrl* url = prefixes[i + 2];
    ASSERT_NE(nullptr, url);
    EXPECT_STREQ(expected[i], url->GetProtocol().ConvertToChar());
    EXPECT_TRUE(url->GetSecondKey().IsEmpty());
    EXPECT_TRUE(url->GetBody().IsEmpty());
  }
  EXPECT_NE(prefixes[2], prefixes[3]);
  for (int i = 2; i <= prefixes.Size(); ++i) delete prefixes[i];
}

struct LargeFileCase {
  const char* protocol;
  HRESULT result;
  // The complete trace text, newline included. It is compared as a whole, so an extra line would
  // fail the row.
  const char* trace;
};

class SupportLargeFile : public ComponentTest, public testing::WithParamInterface<LargeFileCase> {};

TEST_P(SupportLargeFile, AnswersAndTraces) {
  auto hardLink = Query<KROIVVSHardLinkManager>(_component.Get(), IID_KROIVVSHardLinkManager);
  // Opened after the interface has been fetched, so that only SupportLargeFile can write into it.
  ScopedTraceFile trace;
  EXPECT_HR(GetParam().result, hardLink->SupportLargeFile(KROOmxKeyString(GetParam().protocol)));
  EXPECT_EQ(GetParam().trace, trace.Text());
}

// Only the exact lower-case "largefile" is supported. "plmx" is recognised by name in the trace
// but still fails, and "LargeFile" falls among the others. The "%s%n" row checks that the protocol
// is traced as plain text and never read as a format.
INSTANTIATE_TEST_SUITE_P(
    Protocols, SupportLargeFile,
    testing::Values(
        LargeFileCase{"plmx", E_FAIL, "KROPLMxVVSComponent::SupportLargeFile plmx detected\n"},
        LargeFileCase{"largefile", S_OK,
                      "KROPLMxVVSComponent::SupportLargeFile largefile detected\n"},
        LargeFileCase{"zub", E_FAIL,
                      "KROPLMxVVSComponent::SupportLargeFile other protol detected:zub\n"},
        LargeFileCase{"LargeFile", E_FAIL,
                      "KROPLMxVVSComponent::SupportLargeFile other protol detected:LargeFile\n"},
        LargeFileCase{"", E_FAIL, "KROPLMxVVSComponent::SupportLargeFile other protol detected:\n"},
        LargeFileCase{"%s%n", E_FAIL,
                      "KROPLMxVVSComponent::SupportLargeFile other protol detected:%s%n\n"}),
    [](const testing::TestParamInfo<LargeFileCase>& p) {
      // Numbered names, because protocols such as an empty string or "%s%n" are not valid in a
      // GoogleTest name.
      return "Case" + std::to_string(p.index);
    });

TEST_F(ComponentTest, LargeFileUrlsAreThoseOfTheLargeFileService) {
  // The variables are set before either side builds a URL, so the component and the service work
  // from the same roots and their results can be compared.
  ScopedEnv unixWorking("UnixLFRootWorkingDir", "/lf/work");
  ScopedEnv unixStaging("UnixLFRootStagingDir", "/lf/stage");
  ScopedEnv windowsWorking("WindowsLFRootWorkingDir", "W:\\work");
  ScopedEnv windowsStaging("WindowsLFRootStagingDir", "W:\\stage");
  ScopedEnv serverType("LFServerType", "1");
  auto hardLink = Query<KROIVVSHardLinkManager>(_component.Get(), IID_KROIVVSHardLinkManager);

  KROVVSUrl fromComponent;
  KROVVSUrl fromService;
  const HRESULT created = hardLink->CreateLargeFileUrl("dir/file.bin", fromComponent);
  ASSERT_HR(KROVVSUrlLargeFile::Create("dir/file.bin", fromService), created);
  // The previous check only says that both sides agree, which two equal failures would satisfy.
  // This one requires that they succeeded.
  ASSERT_HR(S_OK, created);
  EXPECT_EQ(fromService, fromComponent);

  // Both output strings start with the same text, so the component must treat earlier content just
  // as the service does. The last check of this group makes sure that the string really changed.
  KROUnicodeString fullPath("kept:");
  KROUnicodeString expected("kept:");
  KROUnicodeString root;
  KROUnicodeString relative;
  // The service fills expected, root and relative as it runs. The component's interface gives only
  // the full path, so the other two are not compared.
  ASSERT_HR(KROVVSUrlLargeFile::GetFullPath(fromService, expected, root, relative),
            hardLink->GetLargeFileFullPath(fromComponent, fullPath));
  EXPECT_EQ(expected, fullPath);
  EXPECT_NE(KROUnicodeString("kept:"), fullPath);

  KROVVSUrl notLargeFile(KROOmxKeyString("zub"), KROOmxKeyString(), "(00)SDv1()");
  KROUnicodeString untouched("kept");
  // A URL of another protocol is refused, and the caller's string keeps its earlier content.
  EXPECT_HR(E_FAIL, hardLink->GetLargeFileFullPath(notLargeFile, untouched));
  EXPECT_EQ("kept", untouched.str());
}

TEST_F(ComponentTest, BeginTransactionRegistersEachTransactionOnce) {
  auto manager = Query<KROIVVSSoftComponentTransactionManager>(
      _component.Get(), IID_KROIVVSSoftComponentTransactionManager);
  KROVVSTransaction transaction;
  KROVVSTransaction other(KROVVSTransaction::IMPORT);
  EXPECT_HR(S_OK, manager->BeginTransaction(&transaction));
  EXPECT_HR(E_FAIL, manager->BeginTransaction(&transaction));
  // Another object naming the same transaction is the same transaction.
  KROVVSTransaction sameId(KROVVSTransaction::SAVE, transaction.GetIdentifier());
  // Registration goes by identifier, not by address: this is a separate object, but its identifier
  // is already registered.
  EXPECT_HR(E_FAIL, manager->BeginTransaction(&sameId));
  EXPECT_HR(S_OK, manager->BeginTransaction(&other));
  // A null transaction has its own result, so callers can tell it from a repeated one, which gives
  // E_FAIL.
  EXPECT_HR(E_INVALIDARG, manager->BeginTransaction(nullptr));

  KROPLMxVVSTransactionKeeper* keeper = KROPLMxVVSTransactionKeeper::getVVSInstance();
  ASSERT_NE(nullptr, keeper);
  // Asks the shared keeper directly, which shows that the component registered the transaction
  // there and not in a list of its own.
  EXPECT_EQ(1, keeper->isTransactionStarted(&transaction));
  // The keeper outlives the test, so both registered transactions are removed. The object sharing
  // the first one's identifier was refused and has no entry.
  EXPECT_HR(S_OK, keeper->removeTransaction(&transaction));
  EXPECT_HR(S_OK, keeper->removeTransaction(&other));
}

// CheckURLs rows that end in a message: the reports must be left as they were unless
// the row empties them.
struct CheckFailureCase {
  const char* name;
  std::vector<std::optional<std::string>> urls;  // nullopt: a null entry
  // How many reports are in the list before the call. It is set apart from the number of URLs so
  // that rows can make the two disagree.
  int reports;
  HRESULT result;
  // The message without its line end, which the test adds when comparing.
  const char* message;
  bool reportsEmptied;
};

class CheckURLsFailure : public ComponentTest,
                         public testing::WithParamInterface<CheckFailureCase> {};

TEST_P(CheckURLsFailure, WritesItsMessage) {
  auto check = Query<KROIVVSVaultCheck>(_component.Get(), IID_KROIVVSVaultCheck);
  // Keeps the URLs alive, since the list stores bare pointers. Growth of the vector moves only the
  // unique_ptr objects, so the addresses already in the list stay valid.
  std::vector<std::unique_ptr<KROVVSUrl>> owned;
  KROListPtrKROVVSUrl urls;
  for (const auto& text : GetParam().urls) {
    if (!text) {
      // A null entry still counts towards the list's size, so such a row can pass the size check
      // and fail further on.
      urls.Append(nullptr);
      continue;
    }
    owned.push_back(std::make_unique<KROVVSUrl>(KROVVSUrl::FromFilePath(*text)));
    urls.Append(owned.back().get());
  }
  KROListValKROVVSReport reports;
  // Recognisable values, so that a report overwritten before the failure would show up in the
  // final loop.
  for (int i = 0; i < GetParam().reports; ++i) reports.Append({"before1", "before2", 7});

  // Capture begins just before the call, so the output holds what CheckURLs prints and nothing
  // from the set-up.
  StdoutCapture out;
  EXPECT_HR(GetParam().result, check->CheckURLs(urls, reports));
  EXPECT_EQ(std::string(GetParam().message) + "\n", out.Take());
  if (GetParam().reportsEmptied) {
    EXPECT_EQ(0, reports.Size());
    return;
  }
  // Has to be the fatal form: the loop below indexes the list up to its size and would prove
  // nothing if entries had gone.
  ASSERT_EQ(GetParam().reports, reports.Size());
  for (int i = 1; i <= reports.Size(); ++i) {
    EXPECT_EQ("before1", reports[i].text1.str());
    EXPECT_EQ("before2", reports[i].text2.str());
    EXPECT_EQ(7, reports[i].flag);
  }
}

// The empty list is handled before the sizes are compared: EmptyList has 0 URLs and 2 reports and
// still gives S_OK. NullUrl has 2 of each, so it passes that comparison and fails in the path
// service, whose message it expects. Its reports stay as they were although the first URL is
// valid.
INSTANTIATE_TEST_SUITE_P(
    Rows, CheckURLsFailure,
    testing::Values(CheckFailureCase{"EmptyList",
                                     {},
                                     2,
                                     S_OK,
                                     "KROPLMxVVSComponent::CheckURLs empty URL list passed !",
                                     true},
                    CheckFailureCase{"EmptyListNoReports",
                                     {},
                                     0,
                                     S_OK,
                                     "KROPLMxVVSComponent::CheckURLs empty URL list passed !",
                                     true},
                    CheckFailureCase{"FewerReports",
                                     {"/tmp/a", "/tmp/b"},
                                     1,
                                     E_INVALIDARG,
                                     "KROPLMxVVSComponent::CheckURLs invalid arguments",
                                     false},
                    CheckFailureCase{"MoreReports",
                                     {"/tmp/a"},
                                     2,
                                     E_INVALIDARG,
                                     "KROPLMxVVSComponent::CheckURLs invalid arguments",
                                     false},
                    CheckFailureCase{"NullUrl",
                                     {"/tmp/a", std::nullopt},
                                     2,
                                     E_INVALIDARG,
                                     "KROPLMxGetVVSURLPathService::GetVVSURLPath failed",
                                     false}),
    [](const testing::TestParamInfo<CheckFailureCase>& p) { return std::string(p.param.name); });

TEST_F(ComponentTest, CheckURLsCopiesWhatThePathServiceSays) {
  TempDir dir;
  // Both directories point into the temporary one, so the outcome does not depend on the settings
  // or data of the machine.
  ScopedEnv settings("KRO_SETTINGS_DIR", dir.str());
  ScopedEnv data("KRO_DATA_DIR", dir.str());
  const std::string present = (dir.path() / "present.bin").string();
  const std::string missing = (dir.path() / "missing.bin").string();
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before it is checked.
  std::ofstream(present) << "data";
  KROVVSUrl presentUrl = KROVVSUrl::FromFilePath(present);
  KROVVSUrl missingUrl = KROVVSUrl::FromFilePath(missing);
  KROVVSUrl serverUrl(KROOmxKeyString("ftp"), KROOmxKeyString(), "(00)SDv1()");
  KROListPtrKROVVSUrl urls;
  urls.Append(&presentUrl);
  urls.Append(&missingUrl);
  urls.Append(&serverUrl);
  KROListValKROVVSReport reports;
  // One report for each URL, as CheckURLs requires. The old values make it visible that every
  // field is overwritten.
  for (int i = 0; i < 3; ++i) reports.Append({"old1", "old2", 9});

  auto check = Query<KROIVVSVaultCheck>(_component.Get(), IID_KROIVVSVaultCheck);
  StdoutCapture out;
  ASSERT_HR(S_OK, check->CheckURLs(urls, reports));
  // Success prints nothing. The messages belong to the empty list and to the failures.
  EXPECT_EQ("", out.Take());
  ASSERT_EQ(3, reports.Size());
  EXPECT_EQ("file", reports[1].text1.str());
  EXPECT_EQ(present, reports[1].text2.str());
  EXPECT_EQ(1, reports[1].flag);
  EXPECT_EQ("file", reports[2].text1.str());
  EXPECT_EQ(missing, reports[2].text2.str());
  // A missing file is not an error of the call: its protocol and path are still reported, and only
  // the flag, 0 instead of 1, tells it from the file that exists.
  EXPECT_EQ(0, reports[2].flag);
  // For the "ftp" URL there is no path to report. The old texts and the 9 give way to empty texts
  // and 0, and the call as a whole still answers S_OK.
  EXPECT_EQ("", reports[3].text1.str());
  EXPECT_EQ("", reports[3].text2.str());
  EXPECT_EQ(0, reports[3].flag);
}

TEST(ComponentLoadSettings, NoLighteningSaveIsReadOnceAtLoad) {
  const bool atLoad = KROPLMxVVSLoadSettings::NoLighteningSave();
  // Only the variable's presence counts, not its value, so the test works whichever way the
  // environment was set when the process started.
  EXPECT_EQ(::getenv("NO_LighteningSave") != nullptr, atLoad);
  // Turns the variable to the opposite state: removed if it was present, set if it was absent. A
  // setting read at each call would change its answer here.
  ScopedEnv flip("NO_LighteningSave", atLoad ? std::nullopt : std::optional<std::string>(""));
  EXPECT_EQ(atLoad, KROPLMxVVSLoadSettings::NoLighteningSave());
}

}  // namespace
