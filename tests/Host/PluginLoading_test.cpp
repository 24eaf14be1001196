// The plug-in loaded by name, its component created by class name, as a host does it.
#include "KROIVVSInterfaces.h"
#include "KROObjectModeler.h"
#include "KROOmxSR.h"
#include "KROTestSupport.h"

namespace {

class PluginLoading : public testing::Test {
 protected:
  // Runs once, before any test calls Create(), which finds the class by its name and not through a
  // link to the plug-in.
  static void SetUpTestSuite() { ASSERT_HR(S_OK, KROObjectModeler::LoadModule("KROPLMxVVSImpl")); }

  // Uses EXPECT because a function that returns a value cannot use ASSERT. After a failed creation
  // the pointer is still returned, so a test has to check it before relying on it.
  static KROOmxSR<KROIVVSSoftComponent> Create() {
    KROOmxSR<KROIVVSSoftComponent> component;
    EXPECT_HR(S_OK, KROObjectModeler::CreateInstance(
                        "KROPLMxVVSComponent", IID_KROIVVSSoftComponent, component.PutVoid()));
    return component;
  }
};

TEST_F(PluginLoading, CreatesTheComponentByName) {
  auto component = Create();
  ASSERT_TRUE(component);
  EXPECT_EQ("KROPLMxVVS", component->GetComponentName().str());
  EXPECT_EQ("1.1.1.1", component->GetComponentVersion().str());
  EXPECT_STREQ("KROPLMxVVSComponent", component->IsA());
  EXPECT_TRUE(component->IsAKindOf("KROPLMxVVSComponent"));
  // Both components are alive while their implementations are compared, so equal addresses could
  // not come from reused memory.
  EXPECT_NE(component->GetImpl(), Create()->GetImpl());
}

TEST_F(PluginLoading, LoadingTwiceRunsTheRegistrationOnce) {
  // SetUpTestSuite has loaded the module already, so this is the second load; it must return S_OK
  // and leave the class registered and creatable.
  EXPECT_HR(S_OK, KROObjectModeler::LoadModule("KROPLMxVVSImpl"));
  EXPECT_TRUE(KROObjectModeler::IsRegistered("KROPLMxVVSComponent"));
  EXPECT_TRUE(Create());
}

TEST_F(PluginLoading, EveryInterfaceAndTheSendFactoryAreReachable) {
  const IID* iids[] = {&IID_KROIVVSSoftComponent,
                       &IID_KROIVVSSoftComponentLifeCycle,
                       &IID_KROIVVSVaultAccess,
                       &IID_KROIVVSVaultQuery,
                       &IID_KROIVVSVaultUrlLifeCycleManager,
                       &IID_KROIVVSSoftComponentTransactionManager,
                       &IID_KROIVVSHardLinkManager,
                       &IID_KROIVVSVaultCheck,
                       &IID_KROIVVSMassiveSendExtFactory};
  auto component = Create();
  for (const IID* iid : iids) {
    KROOmxSR<KROBaseUnknown> adaptor;
    EXPECT_HR(S_OK, component.QueryTo(*iid, &adaptor));
    EXPECT_TRUE(adaptor);
  }
  KROOmxSR<KROIVVSMassiveSendExtFactory> factory;
  ASSERT_HR(S_OK, component.QueryTo(IID_KROIVVSMassiveSendExtFactory, &factory));
  // A made-up non-null value, never dereferenced: the null seen after the failed call proves that
  // CreateSend cleared it. The null transaction is what gives E_FAIL; the second call passes a
  // real one.
  KROIVVSMassiveSend* send = reinterpret_cast<KROIVVSMassiveSend*>(1);
  EXPECT_HR(E_FAIL, factory->CreateSend(send, nullptr));
  EXPECT_EQ(nullptr, send);
  KROVVSTransaction transaction;
  ASSERT_HR(S_OK, factory->CreateSend(send, &transaction));
  ASSERT_NE(nullptr, send);
  // A count of 0 shows that the caller held the last reference, so whoever calls CreateSend must
  // release the result.
  EXPECT_EQ(0u, send->Release());
}

TEST_F(PluginLoading, UnknownClassesAndModulesFailCleanly) {
  void* object = &object;  // not null, so the call must clear it
  EXPECT_HR(E_FAIL,
            KROObjectModeler::CreateInstance("NoSuchClass", IID_KROIVVSSoftComponent, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_TRUE(FAILED(KROObjectModeler::LoadModule("NoSuchModule")));
  EXPECT_FALSE(KROObjectModeler::LastLoadError().empty());
}

}  // namespace
