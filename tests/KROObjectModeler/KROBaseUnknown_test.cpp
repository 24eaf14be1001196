// The base object on its own: counting, identity, automation, attached extensions.
#include "KROBaseUnknown.h"

#include "KROILockBytes2.h"
#include "KROMetaClass.h"
#include "KROObjectModelerInternals.h"
#include "KROTestSupport.h"

namespace {

// Extensions alive now, kept by Counted through the pointer CreateExtension passes. No test resets
// it and the checks use absolute values, so a test that leaked an owner would upset the next one.
int g_extensionsAlive = 0;
int g_creations = 0;

class Counted : public KROBaseUnknown {
 public:
  explicit Counted(int* alive) : _alive(alive) { ++*_alive; }
  ~Counted() override { --*_alive; }

 private:
  // Points at the test's own counter, which must outlive the object because the destructor writes
  // to it.
  int* _alive;
};

// The new object comes with one reference, and that one becomes the owner's: attaching an
// extension adds no further count.
KROBaseUnknown* CreateExtension() {
  ++g_creations;
  return new Counted(&g_extensionsAlive);
}
KROBaseUnknown* CreateNothing() { return nullptr; }

// The name decides which description comes back, so calling this twice with one name yields the
// same class and therefore the same extension slot.
const KROMetaClass* ExtensionClass(const char* name) {
  return obr::internal::fct_RetrieveMetaObject(name, KROMetaClass::DataExtension,
                                               KROBaseUnknown::MetaObject(), "KROBaseUnknown",
                                               "Tests", sizeof(Counted));
}

TEST(BaseUnknown, TheLastReleaseDestroys) {
  int alive = 0;
  KROBaseUnknown* object = new Counted(&alive);
  EXPECT_EQ(2u, object->AddRef());
  EXPECT_EQ(1u, object->Release());
  EXPECT_EQ(1, alive);
  EXPECT_EQ(0u, object->Release());
  EXPECT_EQ(0, alive);
}

TEST(BaseUnknown, ACopyIsANewObjectWithOneReference) {
  int alive = 0;
  Counted original(&alive);
  // The extra reference matters twice. It gives the original a count of 2 that a careless copy
  // would inherit, and it lets the Release at the end stop at 1, since reaching zero would delete
  // a stack object.
  original.AddRef();
  // Copies only the base part, so the new object is no Counted and alive is not touched.
  KROBaseUnknown* copy = new KROBaseUnknown(original);
  EXPECT_EQ(0u, copy->Release());
  EXPECT_EQ(1u, original.Release());
}

TEST(BaseUnknown, AnswersKROIUnknownItselfAndNothingUnregistered) {
  int alive = 0;
  KROBaseUnknown* object = new Counted(&alive);
  void* out = nullptr;
  ASSERT_HR(S_OK, object->QueryInterface(IID_KROIUnknown, &out));
  EXPECT_EQ(static_cast<void*>(object), out);
  EXPECT_EQ(1u, object->Release());
  out = reinterpret_cast<void*>(1);
  EXPECT_HR(E_NOINTERFACE, object->QueryInterface(IID_KROILockBytes2, &out));
  EXPECT_EQ(nullptr, out);
  // A class name is not an interface name, even when it is the object's own class.
  EXPECT_HR(E_NOINTERFACE, object->QueryInterface("KROBaseUnknown", &out));
  // Zero here also shows that the failed queries added no reference.
  EXPECT_EQ(0u, object->Release());
}

TEST(BaseUnknown, IdentityAndAutomationDefaults) {
  KROBaseUnknown a;
  KROBaseUnknown b;
  EXPECT_STREQ("KROBaseUnknown", a.IsA());
  EXPECT_TRUE(a.IsAKindOf("KROBaseUnknown"));
  EXPECT_FALSE(a.IsAKindOf("Other"));
  EXPECT_EQ(&a, a.GetImpl());
  EXPECT_FALSE(a.IsNull());
  EXPECT_TRUE(a.IsEqual(&a));
  EXPECT_FALSE(a.IsEqual(&b));
  EXPECT_FALSE(a.IsEqual(nullptr));
  EXPECT_HR(S_OK, a.ChangeComponentState(3));
  unsigned int count = 7;
  EXPECT_HR(S_OK, a.GetTypeInfoCount(&count));
  EXPECT_EQ(0u, count);
  void* info = reinterpret_cast<void*>(1);
  EXPECT_HR(E_NOTIMPL, a.GetTypeInfo(0, 0, &info));
  EXPECT_EQ(nullptr, info);
  EXPECT_HR(E_NOTIMPL, a.GetIDsOfNames(IID_KROIUnknown, nullptr, 0, 0, nullptr));
  EXPECT_HR(E_NOTIMPL, a.Invoke(0, IID_KROIUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr));
}

TEST(BaseUnknown, AnExtensionIsCreatedOnceAndReleasedWithItsOwner) {
  const KROMetaClass* cls = ExtensionClass("BaseTestExtension");
  g_creations = 0;
  int alive = 0;
  KROBaseUnknown* owner = new Counted(&alive);
  EXPECT_EQ(nullptr, owner->GetOrCreateExtension(cls, nullptr));
  // A factory that returns null leaves nothing behind: the next call with a working factory still
  // creates the extension.
  EXPECT_EQ(nullptr, owner->GetOrCreateExtension(cls, CreateNothing));
  KROBaseUnknown* extension = owner->GetOrCreateExtension(cls, CreateExtension);
  ASSERT_NE(nullptr, extension);
  EXPECT_EQ(extension, owner->GetOrCreateExtension(cls, CreateExtension));
  // Once attached, the extension is found by its class alone, so no factory is needed.
  EXPECT_EQ(extension, owner->GetOrCreateExtension(cls, nullptr));
  EXPECT_EQ(1, g_creations);
  EXPECT_EQ(1, g_extensionsAlive);
  // Same factory, different class: extensions are kept per class, so a second one is made.
  KROBaseUnknown* second =
      owner->GetOrCreateExtension(ExtensionClass("BaseTestOther"), CreateExtension);
  EXPECT_NE(extension, second);
  EXPECT_EQ(2, g_extensionsAlive);
  EXPECT_EQ(nullptr, owner->GetOrCreateExtension(nullptr, CreateExtension));
  // This is the owner's only reference, so both extensions must go with it.
  owner->Release();
  EXPECT_EQ(0, g_extensionsAlive);
}

TEST(TieStackCtx, HoldsTheExtensionForItsScope) {
  const KROMetaClass* cls = ExtensionClass("StackTestExtension");
  int alive = 0;
  KROBaseUnknown* owner = new Counted(&alive);
  obr::internal::TieContext context{cls, CreateExtension};
  KROBaseUnknown* extension = nullptr;
  {
    obr::internal::Tie_StackCtx stack;
    // Run finds or creates the extension on the owner, and the stack object then keeps a reference
    // until its scope ends.
    extension = stack.Run(&context, &context, owner);
    ASSERT_NE(nullptr, extension);
    EXPECT_EQ(3u, extension->AddRef());  // attached + held by the scope + this one
    extension->Release();
  }
  // The scope has given its reference back: attached + this one = 2.
  EXPECT_EQ(2u, extension->AddRef());
  extension->Release();
  obr::internal::TieContext empty{};
  obr::internal::Tie_StackCtx stack;
  EXPECT_EQ(nullptr, stack.Run(&empty, &empty, owner));
  // With nothing in the first context, Run uses the second and finds the extension already
  // attached.
  EXPECT_EQ(extension, stack.Run(&empty, &context, owner));
  EXPECT_EQ(nullptr, stack.Run(&context, &context, nullptr));
  owner->Release();
}

}  // namespace
