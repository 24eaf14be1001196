// The object modeler's promises, checked on a plug-in loaded by name.
#include <thread>
#include <vector>

#include "KROTestPluginFixture.h"

namespace {

using kro_test::TestPlugin;

// The object behind an interface of the test component, asked through that interface.
const void* ComponentBehind(KROBaseUnknown* adaptor, const IID& iid) {
  // The casts are unchecked, so iid must be the interface the adaptor was obtained for. Any
  // identifier not tested here is treated as KROITestExtensionService.
  if (iid == IID_KROITestNaming) return static_cast<KROITestNaming*>(adaptor)->Identity();
  if (iid == IID_KROITestCounting) return static_cast<KROITestCounting*>(adaptor)->Identity();
  return static_cast<KROITestExtensionService*>(adaptor)->Component();
}

// The loops below run over this list. An interface added to it also needs a branch in
// ComponentBehind.
const IID* const kServed[] = {&IID_KROITestNaming, &IID_KROITestCounting,
                              &IID_KROITestExtensionService};

class Creation : public TestPlugin {};

TEST_F(Creation, EachCreationByNameGivesANewObject) {
  auto first = Create<KROITestNaming>(IID_KROITestNaming);
  auto second = Create<KROITestNaming>(IID_KROITestNaming);
  ASSERT_TRUE(first && second);
  // The adaptors would differ even on one shared component, so the test compares the components
  // behind them.
  EXPECT_NE(first->Identity(), second->Identity());
  first->SetName("first");
  second->SetName("second");
  EXPECT_EQ("first", first->GetName().str());
  EXPECT_EQ("second", second->GetName().str());
  EXPECT_TRUE(KROObjectModeler::IsRegistered("KROTestComponent"));
}

TEST_F(Creation, UnknownClassFailsWithNothingHandedOut) {
  void* object = &object;  // not null, so the call must clear it
  EXPECT_HR(E_FAIL, KROObjectModeler::CreateInstance("NoSuchClass", IID_KROITestNaming, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_FALSE(KROObjectModeler::IsRegistered("NoSuchClass"));
  // A missing class name counts as an unknown class and gives E_FAIL; only a missing out pointer
  // is an invalid argument.
  EXPECT_HR(E_FAIL, KROObjectModeler::CreateInstance(nullptr, IID_KROITestNaming, &object));
  EXPECT_HR(E_INVALIDARG,
            KROObjectModeler::CreateInstance("KROTestComponent", IID_KROITestNaming, nullptr));
}

TEST_F(Creation, AnInterfaceTheClassDoesNotOfferDestroysTheNewObject) {
  // The plug-in's counters run for the whole program, so tests compare with a value taken at the
  // start instead of with zero.
  const int before = LiveComponents();
  void* object = &object;  // not null, so the call must clear it
  EXPECT_HR(E_NOINTERFACE,
            KROObjectModeler::CreateInstance("KROTestComponent", IID_KROITestNotServed, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(before, LiveComponents());
}

TEST_F(Creation, TheComponentNamesItsClassThroughEveryInterface) {
  // Asking for IID_KROIUnknown gives the component itself, not an adaptor.
  auto component = Create<KROBaseUnknown>(IID_KROIUnknown);
  ASSERT_TRUE(component);
  EXPECT_STREQ("KROTestComponent", component->IsA());
  for (const IID* iid : kServed) {
    auto adaptor = Query<KROBaseUnknown>(component.Get(), *iid);
    ASSERT_TRUE(adaptor);
    // IsA and IsAKindOf on an adaptor answer for the component behind it, while GetMetaObject
    // further down describes the adaptor: its kind is Adaptor and its identifier is the
    // interface's.
    EXPECT_STREQ("KROTestComponent", adaptor->IsA());
    EXPECT_TRUE(adaptor->IsAKindOf("KROTestComponent"));
    EXPECT_TRUE(adaptor->IsAKindOf("KROBaseUnknown"));
    EXPECT_FALSE(adaptor->IsAKindOf("KROTestExtension"));
    EXPECT_EQ(KROMetaClass::Adaptor, adaptor->GetMetaObject()->GetKind());
    EXPECT_EQ(*iid, adaptor->GetMetaObject()->ClassId());
    EXPECT_FALSE(adaptor->IsNull());
  }
}

// Every served interface, asked from the component or from any of its adaptors, gives an
// adaptor bound to that same component.
class Reachability : public TestPlugin, public testing::WithParamInterface<const IID*> {};

TEST_P(Reachability, EveryInterfaceIsReachableFromThisStartingPoint) {
  auto component = Create<KROBaseUnknown>(IID_KROIUnknown);
  ASSERT_TRUE(component);
  // A null parameter means starting from the component itself; the others start from one of its
  // adaptors.
  KROOmxSR<KROBaseUnknown> start =
      GetParam() ? Query<KROBaseUnknown>(component.Get(), *GetParam()) : component;
  ASSERT_TRUE(start);
  for (const IID* iid : kServed) {
    auto adaptor = Query<KROBaseUnknown>(start.Get(), *iid);
    ASSERT_TRUE(adaptor);
    // Comparing addresses shows that the adaptor is bound to the very component the test began
    // with, not to a new one.
    EXPECT_EQ(component.Get(), ComponentBehind(adaptor.Get(), *iid));
  }
  void* none = &none;
  EXPECT_HR(E_NOINTERFACE, start->QueryInterface(IID_KROITestNotServed, &none));
  EXPECT_EQ(nullptr, none);
}

// Four starting points times three served interfaces checks twelve routes.
INSTANTIATE_TEST_SUITE_P(FromComponentAndAdaptors, Reachability,
                         testing::Values(nullptr, &IID_KROITestNaming, &IID_KROITestCounting,
                                         &IID_KROITestExtensionService));

class Queries : public TestPlugin {};

TEST_F(Queries, AnAdaptorAnswersItsOwnInterfaceAndKROIUnknownItself) {
  auto component = Create<KROBaseUnknown>(IID_KROIUnknown);
  auto naming = Query<KROITestNaming>(component.Get(), IID_KROITestNaming);
  ASSERT_TRUE(naming);
  EXPECT_EQ(naming.Get(), Query<KROITestNaming>(naming.Get(), IID_KROITestNaming).Get());
  // An adaptor returns itself for IID_KROIUnknown too. Unlike in COM, that pointer therefore does
  // not identify the component: two interfaces of one component can give different ones.
  EXPECT_EQ(static_cast<KROBaseUnknown*>(naming.Get()),
            Query<KROBaseUnknown>(naming.Get(), IID_KROIUnknown).Get());
  EXPECT_EQ(component.Get(), Query<KROBaseUnknown>(component.Get(), IID_KROIUnknown).Get());
}

TEST_F(Queries, ByNameMapsTheInterfaceNameToItsIdentifier) {
  auto component = Create<KROBaseUnknown>(IID_KROIUnknown);
  auto naming = Query<KROITestNaming>(component.Get(), IID_KROITestNaming);
  for (KROBaseUnknown* start : {component.Get(), static_cast<KROBaseUnknown*>(naming.Get())}) {
    KROOmxSR<KROITestCounting> counting;
    // PutVoid takes the result untyped, so the name asked for must match the type of counting.
    ASSERT_HR(S_OK, start->QueryInterface("KROITestCounting", counting.PutVoid()));
    EXPECT_EQ(component.Get(), counting->Identity());
    // An interface the component does not serve, an unknown name and the name of a class all get
    // the same answer.
    for (const char* name : {"KROITestNotServed", "NoSuchInterface", "KROTestComponent"}) {
      void* none = reinterpret_cast<void*>(1);
      EXPECT_HR(E_NOINTERFACE, start->QueryInterface(name, &none)) << name;
      EXPECT_EQ(nullptr, none);
    }
  }
  EXPECT_HR(E_INVALIDARG, component->QueryInterface(IID_KROITestNaming, nullptr));
}

TEST_F(Queries, EachQueryStateIsSharedThroughTheComponent) {
  auto counting = Create<KROITestCounting>(IID_KROITestCounting);
  auto other = Query<KROITestCounting>(counting.Get(), IID_KROITestCounting);
  // The naming adaptor in between is a temporary that is gone after this statement. The result
  // keeps working because it is bound to the component, not to the adaptor it was reached through.
  auto again = Query<KROITestCounting>(
      Query<KROITestNaming>(counting.Get(), IID_KROITestNaming).Get(), IID_KROITestCounting);
  // The three pointers continue one count, 1, 2, 3, so the number lives in the component and not
  // in an adaptor.
  EXPECT_EQ(1, counting->Increment());
  EXPECT_EQ(2, again->Increment());
  EXPECT_EQ(3, other->Increment());
}

class Lifetime : public TestPlugin {};

TEST_F(Lifetime, TheComponentLivesWhileAnyAdaptorLives) {
  const int before = LiveComponents();
  // Raw pointers are used here because the test checks what individual Release calls return.
  void* created = nullptr;
  ASSERT_HR(S_OK, KROObjectModeler::CreateInstance("KROTestComponent", IID_KROIUnknown, &created));
  auto* component = static_cast<KROBaseUnknown*>(created);
  KROITestNaming* naming = nullptr;
  KROITestCounting* counting = nullptr;
  ASSERT_HR(S_OK, KROQueryInterface(component, IID_KROITestNaming, &naming));
  ASSERT_HR(S_OK, KROQueryInterface(naming, IID_KROITestCounting, &counting));
  // The count was 3: the creator's and one for each of the two adaptors.
  EXPECT_EQ(2u, component->Release());  // one reference held by each adaptor
  EXPECT_EQ(before + 1, LiveComponents());
  naming->SetName("kept");
  EXPECT_EQ("kept", naming->GetName().str());
  // Ends the naming adaptor and its hold on the component. The counting adaptor was obtained
  // through it but holds the component itself, so it stays usable.
  naming->Release();
  EXPECT_EQ(before + 1, LiveComponents());
  EXPECT_EQ(1, counting->Increment());
  // The last adaptor goes and takes the component's last reference with it.
  EXPECT_EQ(0u, counting->Release());
  EXPECT_EQ(before, LiveComponents());
}

TEST_F(Lifetime, AnAdaptorCountsItsOwnReferences) {
  const int before = LiveComponents();
  void* created = nullptr;
  ASSERT_HR(S_OK,
            KROObjectModeler::CreateInstance("KROTestComponent", IID_KROITestNaming, &created));
  // The untyped result holds the interface asked for, so the cast must name the type that belongs
  // to that identifier.
  auto* naming = static_cast<KROITestNaming*>(created);
  // The adaptor starts at 1 with a count of its own: the reference it holds on the component does
  // not show in this number.
  EXPECT_EQ(2u, naming->AddRef());
  EXPECT_EQ(1u, naming->Release());
  EXPECT_EQ(before + 1, LiveComponents());
  // Reaching zero ends the adaptor, which lets go of the component, and the component had no other
  // holder.
  EXPECT_EQ(0u, naming->Release());
  EXPECT_EQ(before, LiveComponents());
}

TEST_F(Lifetime, ReferencesTakenOnManyThreadsAddUp) {
  const int before = LiveComponents();
  {
    // The block makes this reference go before the last count is read. Until then it keeps the
    // adaptor above zero whatever the threads do.
    auto naming = Create<KROITestNaming>(IID_KROITestNaming);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        // Eight threads times 500 rounds make 4000 AddRef and Release pairs on the shared adaptor,
        // with as many queries for a counting adaptor. One lost update would leave the component
        // alive at the end or destroy it early.
        for (int i = 0; i < 500; ++i) {
          naming->AddRef();
          auto counting = Query<KROITestCounting>(naming.Get(), IID_KROITestCounting);
          naming->Release();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(before + 1, LiveComponents());
  }
  EXPECT_EQ(before, LiveComponents());
}

class Extensions : public TestPlugin {};

TEST_F(Extensions, OneExtensionIsAttachedPerComponentOnFirstUse) {
  // Counts extensions ever made, so a second creation shows even if the surplus object was
  // destroyed at once.
  const int created = ExtensionsCreated();
  auto component = Create<KROBaseUnknown>(IID_KROIUnknown);
  auto service = Query<KROITestExtensionService>(component.Get(), IID_KROITestExtensionService);
  ASSERT_TRUE(service);
  EXPECT_EQ(created, ExtensionsCreated());  // nothing until the interface is used

  const void* extension = service->ExtensionIdentity();
  ASSERT_NE(nullptr, extension);
  EXPECT_EQ(created + 1, ExtensionsCreated());
  auto viaAdaptor = Query<KROITestExtensionService>(
      Query<KROITestNaming>(component.Get(), IID_KROITestNaming).Get(),
      IID_KROITestExtensionService);
  // Reached through another adaptor, the extension is the same: it belongs to the component, not
  // to the adaptor that first used it.
  EXPECT_EQ(extension, viaAdaptor->ExtensionIdentity());
  EXPECT_EQ(extension, service->ExtensionIdentity());
  EXPECT_EQ(created + 1, ExtensionsCreated());

  // A different component gets an extension of its own, which brings the total to two.
  auto other = Create<KROITestExtensionService>(IID_KROITestExtensionService);
  EXPECT_NE(extension, other->ExtensionIdentity());
  EXPECT_EQ(created + 2, ExtensionsCreated());
}

TEST_F(Extensions, TheExtensionDiesWithItsComponent) {
  const int live = LiveExtensions();
  const int components = LiveComponents();
  {
    // The only holder of the component. When the block ends, the adaptor goes, then the component,
    // then the extension attached to it.
    auto service = Create<KROITestExtensionService>(IID_KROITestExtensionService);
    ASSERT_NE(nullptr, service->ExtensionIdentity());
    EXPECT_EQ(live + 1, LiveExtensions());
  }
  EXPECT_EQ(live, LiveExtensions());
  EXPECT_EQ(components, LiveComponents());
}

TEST_F(Extensions, ConcurrentFirstUsesAgreeOnOneExtension) {
  const int live = LiveExtensions();
  auto component = Create<KROBaseUnknown>(IID_KROIUnknown);
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      // Each thread asks for the interface itself, and nothing has used the extension yet, so they
      // compete for the first creation on the shared component.
      auto service = Query<KROITestExtensionService>(component.Get(), IID_KROITestExtensionService);
      seen[t] = service->ExtensionIdentity();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const void* extension : seen) EXPECT_EQ(seen.front(), extension);
  // Guards against all threads having agreed on null.
  EXPECT_NE(nullptr, seen.front());
  // Looks at living extensions, not at creations: it requires that one remains, and would accept a
  // spare that was made and discarded.
  EXPECT_EQ(live + 1, LiveExtensions());
}

}  // namespace
