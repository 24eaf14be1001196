// The bulk-send factory: its class, its checks before a massive send is made, and how
// the component's KROIVVSMassiveSendExtFactory reaches the factory attached to it.
#include "KROPLMxVVSComponentSendFactory.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "KROIVVSInterfaces.h"
#include "KROObjectModeler.h"
#include "KROOmxSR.h"
#include "KROPLMxVVSComponent.h"
#include "KROPLMxVVSTransactionKeeper.h"
#include "KROTestSupport.h"
#include "KROTrace.h"
#include "KROVVSInterfaceIds.h"

namespace {

using kro_test::ScopedEnv;
using kro_test::TempDir;

// Turns every trace channel on into a file for the scope, then back to what it was.
class ScopedTraceFile {
 public:
  // The members are built first, in declaration order, so both variables are already set when
  // KROTrace reads its settings again. Without the reload it would go on with the settings it had.
  ScopedTraceFile()
      : _all("KRO_TRACE", "all"), _file("KRO_TRACE_FILE", (_dir.path() / "trace.txt").string()) {
    KROTrace::ReloadSettings();
  }
  ~ScopedTraceFile() { KROTrace::ReloadSettings(); }

  // Reads the whole file from its start on each call, so the text covers everything traced since
  // construction. A file that was never created reads as an empty string.
  std::string Text() const {
    std::ifstream in(_dir.path() / "trace.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  // Must stay the first member: the initializer of _file calls _dir.path(), and members are built
  // in declaration order. It is also destroyed last, after the variable that points into it.
  TempDir _dir;
  ScopedEnv _all;
  ScopedEnv _file;
};

// A non-null marker that is only compared, never dereferenced. An output pointer starts from it so
// that a call which sets null can be told from one which leaves the pointer alone.
KROIVVSMassiveSend* const kUntouched = reinterpret_cast<KROIVVSMassiveSend*>(1);

TEST(SendFactoryClass, DescribesItselfAsADataExtensionOfTheComponent) {
  const KROMetaClass* meta = KROPLMxVVSComponentSendFactory::MetaObject();
  ASSERT_NE(nullptr, meta);
  // The descriptor is one shared object: a second call has to give the same address, and
  // line-by-line comparison of its contents is not needed elsewhere.
  EXPECT_EQ(meta, KROPLMxVVSComponentSendFactory::MetaObject());
  EXPECT_STREQ("KROPLMxVVSComponentSendFactory", meta->Name());
  EXPECT_EQ(KROMetaClass::DataExtension, meta->GetKind());
  EXPECT_EQ(KROBaseUnknown::MetaObject(), meta->GetBase());
  EXPECT_STREQ("KROPLMxVVSComponent", meta->ExtendedClassName());
  EXPECT_STREQ("KROPLMImplMx", meta->Framework());
  EXPECT_STREQ("KROPLMxVVSComponentSendFactory", KROPLMxVVSComponentSendFactory::ClassName());
  EXPECT_EQ(meta->ClassId(), KROPLMxVVSComponentSendFactory::ClassId());
  EXPECT_FALSE(KROPLMxVVSComponent::MetaObject()->ClassId() ==
               KROPLMxVVSComponentSendFactory::ClassId());

  auto factory = KROOmxSR<KROPLMxVVSComponentSendFactory>::Adopt(
      static_cast<KROPLMxVVSComponentSendFactory*>(KROPLMxVVSComponentSendFactory::CreateItself()));
  ASSERT_TRUE(factory);
  EXPECT_EQ(meta, factory->GetMetaObject());
  EXPECT_STREQ("KROPLMxVVSComponentSendFactory", factory->IsA());
  EXPECT_TRUE(factory->IsAKindOf("KROPLMxVVSComponentSendFactory"));
  EXPECT_TRUE(factory->IsAKindOf("KROBaseUnknown"));
  // Extending a class is not deriving from it: the component is named by ExtendedClassName, while
  // the chain that IsAKindOf follows leads to KROBaseUnknown.
  EXPECT_FALSE(factory->IsAKindOf("KROPLMxVVSComponent"));
  EXPECT_FALSE(factory->IsAKindOf(nullptr));
}

TEST(SendFactoryClass, EachCreationIsANewFactory) {
  auto first = KROOmxSR<KROBaseUnknown>::Adopt(KROPLMxVVSComponentSendFactory::CreateItself());
  auto second = KROOmxSR<KROBaseUnknown>::Adopt(KROPLMxVVSComponentSendFactory::CreateItself());
  // Both factories are still held when their addresses are compared. Had the first been released
  // earlier, the second could have been given the same memory.
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.Get(), second.Get());
}

struct CreateSendCase {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits or underscores.
  const char* name;
  bool withTransaction;
  std::optional<std::string> connectionString1;  // nullopt: the provider's default
  std::optional<std::string> connectionString2;
  HRESULT result;
};

class SendFactoryCreateSend : public testing::TestWithParam<CreateSendCase> {};

TEST_P(SendFactoryCreateSend, ChecksBeforeMakingASend) {
  const CreateSendCase& c = GetParam();
  ScopedEnv cs1("KRO_CONNECTION_STRING1", c.connectionString1);
  ScopedEnv cs2("KRO_CONNECTION_STRING2", c.connectionString2);
  auto factory = KROOmxSR<KROPLMxVVSComponentSendFactory>::Adopt(
      static_cast<KROPLMxVVSComponentSendFactory*>(KROPLMxVVSComponentSendFactory::CreateItself()));
  ASSERT_TRUE(factory);
  KROVVSTransaction transaction;

  // Started after the factory has been created, so the exact comparison below covers the
  // CreateSend call alone.
  ScopedTraceFile trace;
  KROIVVSMassiveSend* send = kUntouched;
  EXPECT_HR(c.result, factory->CreateSend(send, c.withTransaction ? &transaction : nullptr));
  if (SUCCEEDED(c.result)) {
    ASSERT_NE(nullptr, send);
    EXPECT_NE(kUntouched, send);
    // The caller holds the only reference: the factory kept none.
    EXPECT_EQ(0u, send->Release());
  } else {
    EXPECT_EQ(nullptr, send);
  }
  // Rows that fail expect the same single line as rows that succeed, so CreateSend has to trace
  // before its checks can return.
  EXPECT_EQ("KROPLMxVVSComponentSendFactory::CreateSend\n", trace.Text());
  // Making a send leaves no values in the transaction. This one was never given to the keeper
  // either, and the successful rows still expect S_OK.
  EXPECT_TRUE(transaction.Values().empty());
}

// One empty variable is enough to fail: EmptyFirstString pairs an empty value with "vault" and
// expects E_FAIL. An unset variable is a different case, as DefaultStrings leaves both to the
// default and expects S_OK.
INSTANTIATE_TEST_SUITE_P(
    Rows, SendFactoryCreateSend,
    testing::Values(CreateSendCase{"NullTransaction", false, std::nullopt, std::nullopt, E_FAIL},
                    CreateSendCase{"NullTransactionBeforeConnection", false, "", "", E_FAIL},
                    CreateSendCase{"EmptyFirstString", true, "", "vault", E_FAIL},
                    CreateSendCase{"EmptySecondString", true, "local", "", E_FAIL},
                    CreateSendCase{"BothEmpty", true, "", "", E_FAIL},
                    CreateSendCase{"GivenStrings", true, "local", "vault", S_OK},
                    CreateSendCase{"DefaultStrings", true, std::nullopt, std::nullopt, S_OK}),
    [](const testing::TestParamInfo<CreateSendCase>& p) { return std::string(p.param.name); });

TEST(SendFactoryThroughComponent, ComponentCreatedByNameGivesTheFactoryInterface) {
  KROOmxSR<KROIVVSMassiveSendExtFactory> factory;
  ASSERT_HR(S_OK, KROObjectModeler::CreateInstance(
                      "KROPLMxVVSComponent", IID_KROIVVSMassiveSendExtFactory, factory.PutVoid()));
  ASSERT_TRUE(factory);
  // Every interface of a component names the component.
  EXPECT_STREQ("KROPLMxVVSComponent", factory->IsA());

  ScopedTraceFile trace;
  KROIVVSMassiveSend* send = kUntouched;
  // The null transaction is refused by the attached factory, and both its result and the cleared
  // pointer must come back through the component's interface unchanged.
  EXPECT_HR(E_FAIL, factory->CreateSend(send, nullptr));
  EXPECT_EQ(nullptr, send);
  KROVVSTransaction transaction;
  send = kUntouched;
  EXPECT_HR(S_OK, factory->CreateSend(send, &transaction));
  ASSERT_NE(nullptr, send);
  EXPECT_NE(kUntouched, send);
  send->Release();
  {
    // The same factory interface has just made a send, so this failure shows that the connection
    // string is looked up at each call and not kept from the first. The block's end restores the
    // variable.
    ScopedEnv cs1("KRO_CONNECTION_STRING1", "");
    send = kUntouched;
    EXPECT_HR(E_FAIL, factory->CreateSend(send, &transaction));
    EXPECT_EQ(nullptr, send);
  }
  // Three calls give three lines, the two failed ones included, and the component's own layer adds
  // none.
  EXPECT_EQ(
      "KROPLMxVVSComponentSendFactory::CreateSend\n"
      "KROPLMxVVSComponentSendFactory::CreateSend\n"
      "KROPLMxVVSComponentSendFactory::CreateSend\n",
      trace.Text());
}

TEST(SendFactoryThroughComponent, OneFactoryIsAttachedToEachComponentOnFirstUse) {
  auto component = KROOmxSR<KROPLMxVVSComponent>::Adopt(
      static_cast<KROPLMxVVSComponent*>(KROPLMxVVSComponent::CreateItself()));
  auto other = KROOmxSR<KROPLMxVVSComponent>::Adopt(
      static_cast<KROPLMxVVSComponent*>(KROPLMxVVSComponent::CreateItself()));
  const KROMetaClass* factoryClass = KROPLMxVVSComponentSendFactory::MetaObject();
  // Asking with no creation function only looks.
  auto attached = [factoryClass](KROPLMxVVSComponent& c) {
    return c.GetOrCreateExtension(factoryClass, nullptr);
  };
  ASSERT_EQ(nullptr, attached(*component));

  KROOmxSR<KROIVVSMassiveSendExtFactory> first;
  ASSERT_HR(S_OK, component.QueryTo(IID_KROIVVSMassiveSendExtFactory, &first));
  EXPECT_EQ(nullptr, attached(*component)) << "made on first use, not on query";
  KROIVVSMassiveSend* send = kUntouched;
  // A failing call is enough to attach the factory: it is the factory that refuses the null
  // transaction, so it has to exist by then.
  EXPECT_HR(E_FAIL, first->CreateSend(send, nullptr));
  // Kept as a bare pointer to compare identities later. The test does not release it.
  KROBaseUnknown* factory = attached(*component);
  ASSERT_NE(nullptr, factory);
  EXPECT_STREQ("KROPLMxVVSComponentSendFactory", factory->IsA());

  // Reached again through an adaptor obtained from another interface of the component.
  KROOmxSR<KROIVVSVaultCheck> check;
  ASSERT_HR(S_OK, component.QueryTo(IID_KROIVVSVaultCheck, &check));
  KROOmxSR<KROIVVSMassiveSendExtFactory> second;
  ASSERT_HR(S_OK, check.QueryTo(IID_KROIVVSMassiveSendExtFactory, &second));
  KROVVSTransaction transaction;
  EXPECT_HR(S_OK, second->CreateSend(send, &transaction));
  // Drops the reference CreateSend handed over. The variable is stale from here until the next
  // CreateSend overwrites it.
  send->Release();
  EXPECT_EQ(factory, attached(*component));

  // Another component gets its own.
  EXPECT_EQ(nullptr, attached(*other));
  KROOmxSR<KROIVVSMassiveSendExtFactory> third;
  ASSERT_HR(S_OK, other.QueryTo(IID_KROIVVSMassiveSendExtFactory, &third));
  EXPECT_HR(S_OK, third->CreateSend(send, &transaction));
  send->Release();
  ASSERT_NE(nullptr, attached(*other));
  EXPECT_NE(factory, attached(*other));
}

TEST(SendFactoryCreateSend, EachSendIsNewAndBoundToTheTransaction) {
  auto factory = KROOmxSR<KROPLMxVVSComponentSendFactory>::Adopt(
      static_cast<KROPLMxVVSComponentSendFactory*>(KROPLMxVVSComponentSendFactory::CreateItself()));
  ASSERT_TRUE(factory);
  KROVVSTransaction transaction;
  KROOmxSR<KROIVVSMassiveSend> first;
  KROOmxSR<KROIVVSMassiveSend> second;
  // CreateSend takes the pointer by reference, while Put gives the address of the holder's
  // pointer, hence the dereference.
  ASSERT_HR(S_OK, factory->CreateSend(*first.Put(), &transaction));
  ASSERT_HR(S_OK, factory->CreateSend(*second.Put(), &transaction));
  EXPECT_NE(first.Get(), second.Get());
  KROOmxSR<KROIVVSMassiveSend> same;
  // Asking for the second send interface must lead to the same pointer, not to another object or a
  // separate adaptor.
  EXPECT_HR(S_OK, first.QueryTo(IID_KROIVVSMassiveSend2, &same));
  EXPECT_EQ(first.Get(), same.Get());

  // A begun transaction collects what each send is asked for: both are bound to it.
  KROPLMxVVSTransactionKeeper* keeper = KROPLMxVVSTransactionKeeper::getVVSInstance();
  // The transaction is begun only after both sends were created, but before either runs, because
  // the keeper collects for begun transactions.
  ASSERT_HR(S_OK, keeper->addNewTransaction(&transaction));
  KROOmxArray<KROVVSUrl> from;
  KROOmxArray<KROVVSUrl> to;
  from.Append(KROVVSUrl::FromFilePath("/nowhere/a"));
  to.Append(KROVVSUrl("zub", "", "(0123456789ABCDEF0123456789ABCD01)SDv1(bin,'a',1,1,'k','m')"));
  // Answers S_OK to every notification, so that the observer never gives the send a reason to
  // stop.
  class Silent : public KROVVSObserver {
    HRESULT Start(std::uint64_t, int) override { return S_OK; }
    HRESULT StartFile(KROUnicodeString, std::uint64_t) override { return S_OK; }
    HRESULT EndFile() override { return S_OK; }
    HRESULT UpdateStatus(std::uint32_t) override { return S_OK; }
    HRESULT End() override { return S_OK; }
    HRESULT PushError(KROUnicodeString&, KROUnicodeString&) override { return S_OK; }
  } observer;
  const KROOmxArray<KROMD5> none;
  EXPECT_HR(S_OK,
            first->Send(from, none, to, observer, 0, nullptr, KROIVVSMassiveSend::ContinueOnError));
  EXPECT_HR(S_OK, second->Send(from, none, to, observer, 0, nullptr,
                               KROIVVSMassiveSend::ContinueOnError));
  KROOmxArray<KROVVSUrl> keptTargets;
  KROOmxArray<KROVVSUrl> keptSources;
  EXPECT_HR(S_OK, keeper->getVVSUrls(&transaction, keptTargets, keptSources));
  // Each send passes one source and one target, so two sends leave 1 + 1 = 2 of each. The URLs are
  // identical in both calls, so this also shows that duplicates are kept. A send not bound to the
  // transaction would leave only 1.
  EXPECT_EQ(2, keptTargets.Size());
  EXPECT_EQ(2, keptSources.Size());
  // The keeper is shared by the whole process, so an entry left behind would outlive this local
  // transaction and reach later tests.
  EXPECT_HR(S_OK, keeper->removeTransaction(&transaction));
}

}  // namespace
