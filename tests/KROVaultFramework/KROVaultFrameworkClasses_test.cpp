// The class descriptions of the vault framework and its base soft component.
#include <vector>

#include "KROILockBytes2.h"
#include "KROIVVSInterfaces.h"
#include "KROMetaClass.h"
#include "KROTestSupport.h"
#include "VVSDummyVSCpt.h"

namespace {

// One row of the table. It keeps the address of MetaObject and not its result, so building the
// table calls nothing and the test can call it twice.
struct InterfaceCase {
  const char* name;
  const KROMetaClass* (*meta)();
  const IID* iid;
};

// GoogleTest finds this function through the argument's namespace and prints the name for a
// failing row instead of its raw bytes.
void PrintTo(const InterfaceCase& c, std::ostream* os) { *os << c.name; }

// Takes name, description and identifier from one token, so a row cannot mix two interfaces:
// KRO_CASE(KROIVVSVaultCheck) gives the text "KROIVVSVaultCheck", &KROIVVSVaultCheck::MetaObject
// and &IID_KROIVVSVaultCheck.
#define KRO_CASE(Interface) \
  InterfaceCase { #Interface, &Interface::MetaObject, &IID_##Interface }

const InterfaceCase kInterfaces[] = {KRO_CASE(KROIVVSSoftComponent),
                                     KRO_CASE(KROIVVSSoftComponentLifeCycle),
                                     KRO_CASE(KROIVVSVaultAccess),
                                     KRO_CASE(KROIVVSVaultQuery),
                                     KRO_CASE(KROIVVSVaultUrlLifeCycleManager),
                                     KRO_CASE(KROIVVSSoftComponentTransactionManager),
                                     KRO_CASE(KROIVVSHardLinkManager),
                                     KRO_CASE(KROIVVSVaultCheck),
                                     KRO_CASE(KROIVVSMassiveSendExtFactory)};

class InterfaceDescription : public testing::TestWithParam<InterfaceCase> {};

TEST_P(InterfaceDescription, IsAnInterfaceNamedAndIdentifiedLikeIt) {
  const InterfaceCase& c = GetParam();
  const KROMetaClass* meta = c.meta();
  ASSERT_NE(nullptr, meta);
  // Two calls must give the same object, because descriptions are compared by address, as with
  // GetBase below.
  EXPECT_EQ(meta, c.meta());
  EXPECT_STREQ(c.name, meta->Name());
  EXPECT_EQ(KROMetaClass::Interface, meta->GetKind());
  EXPECT_EQ(*c.iid, meta->ClassId());
  EXPECT_EQ(KROBaseUnknown::MetaObject(), meta->GetBase());
}

INSTANTIATE_TEST_SUITE_P(VaultInterfaces, InterfaceDescription, testing::ValuesIn(kInterfaces));

TEST(InterfaceIds, AreAllDistinct) {
  // These five have no row in kInterfaces; the loop below adds the nine that do.
  std::vector<const IID*> ids = {&IID_KROIVVSMassiveCopy2, &IID_KROIVVSMassiveSend2,
                                 &IID_KROIUnknown, &IID_KROILockBytes, &IID_KROILockBytes2};
  for (const InterfaceCase& c : kInterfaces) ids.push_back(c.iid);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Starting at i + 1 compares each pair once and no identifier with itself: 14 identifiers make
    // 91 pairs. In a failure message, index 5 and above means kInterfaces[index - 5].
    for (std::size_t j = i + 1; j < ids.size(); ++j)
      EXPECT_FALSE(*ids[i] == *ids[j]) << i << " and " << j;
  }
}

TEST(DummySoftComponent, DescribesItselfAsABaseObject) {
  VVSDummyVSCpt component;
  const KROMetaClass* meta = component.GetMetaObject();
  EXPECT_EQ(VVSDummyVSCpt::MetaObject(), meta);
  EXPECT_STREQ("VVSDummyVSCpt", meta->Name());
  EXPECT_EQ(KROMetaClass::Implementation, meta->GetKind());
  EXPECT_EQ(KROBaseUnknown::MetaObject(), meta->GetBase());
  EXPECT_STREQ("VVSDummyVSCpt", component.IsA());
  EXPECT_TRUE(component.IsAKindOf("KROBaseUnknown"));
}

TEST(DummySoftComponent, AnswersTheFrameworkDefaults) {
  VVSDummyVSCpt c;
  const KROVVSUrl url("zub", "", "(a)");
  KROVVSUrl outUrl;
  KROUnicodeString text("kept");
  KROListPtrKROVVSUrl urls;
  KROMD5 md5;
  KROVVSURLConnection connection;
  KROListValKROVVSReport reports;
  // A non-null marker that is never dereferenced. It lets the test see that a refused CreateCopy
  // still sets its output to null.
  KROIVVSMassiveCopy* copy = reinterpret_cast<KROIVVSMassiveCopy*>(1);

  EXPECT_TRUE(c.GetComponentName().IsEmpty());
  EXPECT_TRUE(c.GetComponentVersion().IsEmpty());
  // S_FALSE counts as success for SUCCEEDED, so a caller has to compare the code itself to learn
  // that the text was not filled in.
  EXPECT_HR(S_FALSE, c.Get_Property("FVS.OpenCache", text));
  EXPECT_EQ("kept", text.str());
  EXPECT_HR(S_OK, c.Init(KROVVSUnicodeStringHashtable()));
  EXPECT_HR(S_OK, c.Terminate());
  EXPECT_HR(S_OK, c.QueryUrls("q", urls));

  EXPECT_HR(E_NOTIMPL, c.CreateCopy(copy));
  EXPECT_EQ(nullptr, copy);
  // The marker is set again because the call before cleared it; otherwise the next null check
  // would prove nothing.
  copy = reinterpret_cast<KROIVVSMassiveCopy*>(1);
  EXPECT_HR(E_NOTIMPL, c.CreateCopyAsync(copy));
  EXPECT_EQ(nullptr, copy);
  // A braced list is evaluated from left to right, so all fifteen calls run in the written order
  // before the first result is checked.
  const HRESULT others[] = {
      c.Set_Property("k", "v"),           c.OpenConnection(url, connection, nullptr),
      c.GetSizeOfStreams(urls, nullptr),  c.GetStreamMD5(url, md5),
      c.CheckStreamIntegrity(url, md5),   c.CreateUrl(url, outUrl),
      c.DeleteUrl(url, nullptr),          c.ReleaseUrl(url, nullptr),
      c.UrlPrefixToRegister(urls),        c.SupportLargeFile("zub"),
      c.CreateLargeFileUrl("/p", outUrl), c.GetLargeFileFullPath(outUrl, text),
      c.BeginTransaction(nullptr),        c.EndTransaction(nullptr),
      c.CheckURLs(urls, reports)};
  for (HRESULT hr : others) EXPECT_HR(E_NOTIMPL, hr);
  // The same list went through QueryUrls, which succeeds, and through several refused calls; none
  // of them may add to it.
  EXPECT_EQ(0, urls.Size());
}

}  // namespace
