// Class descriptions: unique per name, created once under concurrency, base chains.
#include "KROMetaClass.h"

#include <atomic>
#include <thread>
#include <vector>

#include "KROBaseUnknown.h"
#include "KROObjectModelerInternals.h"
#include "KROTestSupport.h"

namespace {

using obr::internal::fct_RetrieveMetaObject;

// Two interface names below are registered with this same identifier and still get their own
// descriptions: the name is the key, not the identifier.
constexpr IID kSomeIid = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(MetaClass, TheBaseObjectDescribesItself) {
  const KROMetaClass* meta = KROBaseUnknown::MetaObject();
  ASSERT_NE(nullptr, meta);
  EXPECT_STREQ("KROBaseUnknown", meta->Name());
  EXPECT_EQ(KROMetaClass::Implementation, meta->GetKind());
  // The base chain ends here, which is what stops the walk in IsAKindOf.
  EXPECT_EQ(nullptr, meta->GetBase());
  EXPECT_EQ(meta, KROBaseUnknown::MetaObject());
}

TEST(MetaClass, OneDescriptionPerNameWhateverTheLaterArguments) {
  // Descriptions are shared by name throughout the program, so a test that depends on the first
  // registration needs a name no other test uses.
  const KROMetaClass* first = fct_RetrieveMetaObject("MetaTestUnique", KROMetaClass::Implementation,
                                                     KROBaseUnknown::MetaObject(), nullptr, "F", 8);
  // All arguments but the name differ from the first call, and all of those are ignored: the first
  // registration wins.
  const KROMetaClass* again = fct_RetrieveMetaObject("MetaTestUnique", KROMetaClass::DataExtension,
                                                     nullptr, "Other", "G", 16);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, again);
  EXPECT_EQ(KROMetaClass::Implementation, first->GetKind());
  // The null passed as the extended class is stored as this placeholder text, so readers get a
  // string and not a null pointer.
  EXPECT_STREQ("KROnull", first->ExtendedClassName());
  EXPECT_STREQ("F", first->Framework());
  EXPECT_EQ(8u, first->ObjectSize());
  EXPECT_EQ(nullptr, fct_RetrieveMetaObject(nullptr, 1, nullptr, nullptr, nullptr, 0));
}

TEST(MetaClass, IsAKindOfWalksTheBaseChain) {
  const KROMetaClass* middle =
      fct_RetrieveMetaObject("MetaTestMiddle", KROMetaClass::Implementation,
                             KROBaseUnknown::MetaObject(), "KROnull", "F", 0);
  // The chain is now MetaTestLeaf, MetaTestMiddle, KROBaseUnknown. The walk goes towards the base
  // only, so middle is no kind of leaf.
  const KROMetaClass* leaf = fct_RetrieveMetaObject("MetaTestLeaf", KROMetaClass::Implementation,
                                                    middle, "KROnull", "F", 0);
  EXPECT_TRUE(leaf->IsAKindOf("MetaTestLeaf"));
  EXPECT_TRUE(leaf->IsAKindOf("MetaTestMiddle"));
  EXPECT_TRUE(leaf->IsAKindOf("KROBaseUnknown"));
  EXPECT_FALSE(middle->IsAKindOf("MetaTestLeaf"));
  // Names are compared with case.
  EXPECT_FALSE(leaf->IsAKindOf("metatestleaf"));
  EXPECT_FALSE(leaf->IsAKindOf(nullptr));
}

TEST(MetaClass, IdentifiersComeFromTheNameOrTheGivenIid) {
  // No identifier is given for these two, so each gets one that depends on its name.
  const KROMetaClass* a = fct_RetrieveMetaObject("MetaTestIdA", 1, nullptr, "KROnull", "F", 0);
  const KROMetaClass* b = fct_RetrieveMetaObject("MetaTestIdB", 1, nullptr, "KROnull", "F", 0);
  EXPECT_FALSE(a->ClassId() == b->ClassId());
  const KROMetaClass* itf =
      fct_RetrieveMetaObject("MetaTestInterface", KROMetaClass::Interface,
                             KROBaseUnknown::MetaObject(), "KROnull", "F", 0, kSomeIid);
  EXPECT_EQ(kSomeIid, itf->ClassId());
}

TEST(MetaClass, AdaptorDescriptionsOnePerInterfaceAndImplementation) {
  const KROMetaClass* itf =
      fct_RetrieveMetaObject("MetaTestAdaptedInterface", KROMetaClass::Interface,
                             KROBaseUnknown::MetaObject(), "KROnull", "F", 0, kSomeIid);
  const KROMetaClass* impl = fct_RetrieveMetaObject(
      "MetaTestAdaptedImpl", 1, KROBaseUnknown::MetaObject(), "KROnull", "F", 0);
  const KROMetaClass* other = fct_RetrieveMetaObject(
      "MetaTestOtherImpl", 1, KROBaseUnknown::MetaObject(), "KROnull", "F", 0);
  // An adaptor description joins an interface to the class that implements it. It takes the
  // interface's name, identifier and base position, and keeps links to both sides.
  const KROMetaClass* adaptor =
      obr::internal::Tie_InitMetaObject(kSomeIid, itf->Name(), itf, impl, 6);
  ASSERT_NE(nullptr, adaptor);
  EXPECT_EQ(adaptor, obr::internal::Tie_InitMetaObject(kSomeIid, itf->Name(), itf, impl, 6));
  // The key is the pair: the same interface on another implementation gets a separate description,
  // although both carry the same name.
  EXPECT_NE(adaptor, obr::internal::Tie_InitMetaObject(kSomeIid, itf->Name(), itf, other, 6));
  EXPECT_STREQ("MetaTestAdaptedInterface", adaptor->Name());
  EXPECT_EQ(KROMetaClass::Adaptor, adaptor->GetKind());
  EXPECT_EQ(kSomeIid, adaptor->ClassId());
  EXPECT_EQ(itf, adaptor->GetBase());
  EXPECT_EQ(itf, adaptor->InterfaceMeta());
  EXPECT_EQ(impl, adaptor->ImplementationMeta());
  // The interface keeps its name to itself.
  EXPECT_EQ(itf,
            fct_RetrieveMetaObject("MetaTestAdaptedInterface", 2, nullptr, nullptr, nullptr, 0));
}

TEST(LazyMetaObject, ManyThreadsAskingAtOnceGetOneDescription) {
  // One slot for all threads: the first result stored in it is what the others must get.
  static std::atomic<const KROMetaClass*> slot{nullptr};
  std::atomic<int> creations{0};
  // Holds the threads back until all 16 exist, so that they reach the empty slot as close together
  // as possible.
  std::atomic<bool> go{false};
  std::vector<const KROMetaClass*> seen(16, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    // The index is captured by value because the loop goes on changing t. Each thread writes only
    // its own element of seen, which has its full size from the start, so no lock is needed.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      seen[t] = obr::internal::LazyMetaObject(slot, [&] {
        ++creations;
        return fct_RetrieveMetaObject("MetaTestLazy", 1, KROBaseUnknown::MetaObject(), "KROnull",
                                      "F", 0);
      });
    });
  }
  go = true;
  // Joining first makes the threads' writes to seen visible to the checks below.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(1, creations.load());
  // Without this check, 16 null results would pass the comparison that follows.
  ASSERT_NE(nullptr, seen.front());
  for (const KROMetaClass* meta : seen) EXPECT_EQ(seen.front(), meta);
}

TEST(LazyMetaObject, SeparateSlotsForOneNameShareTheDescription) {
  std::vector<const KROMetaClass*> seen(16, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own slot, so the slot cannot make the results agree. All 16 may call
      // the creation function, and the lookup by name has to settle on one description.
      std::atomic<const KROMetaClass*> ownSlot{nullptr};
      seen[t] = obr::internal::LazyMetaObject(ownSlot, [] {
        return fct_RetrieveMetaObject("MetaTestShared", 1, nullptr, "KROnull", "F", 0);
      });
    });
  }
  for (auto& thread : threads) thread.join();
  for (const KROMetaClass* meta : seen) EXPECT_EQ(seen.front(), meta);
}

}  // namespace
