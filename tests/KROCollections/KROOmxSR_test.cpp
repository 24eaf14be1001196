/*
 * Checks the reference accounting of KROOmxSR against an object that counts calls and does not
 * delete itself. The tests put a Counted on the stack, let a smart pointer adopt its first
 * reference or add one of its own, and compare the count after queries, copies and resets. The
 * object is declared before the pointers, so its counters can still be read once they have let go.
 */
#include "KROOmxSR.h"

#include <utility>

#include "KROIUnknown.h"
#include "KROTestSupport.h"

namespace {

const IID IID_Second = {0x4b524f7e, 0x0001, 0x4000, {0x8a, 0x10, 0, 0, 0, 0, 0, 0x7e}};
const IID IID_Unknown = {0x4b524f7e, 0x0002, 0x4000, {0x8a, 0x10, 0, 0, 0, 0, 0, 0x7f}};

class Second : public KROIUnknown {
 public:
  virtual int Answer() = 0;
};

// Counts every AddRef and Release; the test owns it, so a Release too many shows as a
// count below zero rather than as a freed object.
class Counted : public Second {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    // Both identifiers get the Second pointer. It leaves through an untyped out, so the cast has
    // to match the type the caller reads back.
    if (iid == IID_KROIUnknown || iid == IID_Second) {
      *out = static_cast<Second*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override {
    ++added;
    return static_cast<ULONG>(++references);
  }
  ULONG Release() override {
    ++released;
    return static_cast<ULONG>(--references);
  }
  int Answer() override { return 42; }

  int references = 1;  // the creator's
  int added = 0;
  int released = 0;
};

TEST(KROOmxSR, QueryToAddsOneReferenceTheTargetReleases) {
  Counted object;
  {
    const auto held = KROOmxSR<KROIUnknown>::Adopt(&object);
    KROOmxSR<Second> second;
    ASSERT_HR(S_OK, held.QueryTo(IID_Second, &second));
    EXPECT_EQ(42, second->Answer());
    // Adopt takes over the creator's reference without adding one, so the count is 1 for held plus
    // 1 for second.
    EXPECT_EQ(2, object.references);
    // A query into a target that holds a reference releases that one first.
    ASSERT_HR(S_OK, held.QueryTo(IID_Second, &second));
    EXPECT_EQ(2, object.references);
  }
  EXPECT_EQ(0, object.references);
  // Two queries added 2. The second query, second's destructor and held's destructor released 3,
  // and 2 == 3 - 1.
  EXPECT_EQ(object.added, object.released - 1);  // the creator's reference was adopted
}

TEST(KROOmxSR, FailedQueriesLeaveTheTargetEmptyAndTheCountAlone) {
  Counted object;
  auto held = KROOmxSR<KROIUnknown>::Adopt(&object);
  // Construction from a raw pointer adds a reference, unlike Adopt: the count is 2 until the
  // failed query below empties second.
  KROOmxSR<Second> second(&object);
  EXPECT_HR(E_NOINTERFACE, held.QueryTo(IID_Unknown, &second));
  EXPECT_FALSE(second);
  EXPECT_HR(E_INVALIDARG, held.QueryTo(IID_Second, static_cast<KROOmxSR<Second>*>(nullptr)));
  EXPECT_HR(E_INVALIDARG, held.QueryTo(IID_Second, static_cast<Second**>(nullptr)));
  Second* raw = &object;
  // An empty pointer has nothing to ask, yet it still clears the target, which starts non-null to
  // show it.
  EXPECT_HR(E_NOINTERFACE, KROOmxSR<KROIUnknown>().QueryTo(IID_Second, &raw));
  EXPECT_EQ(nullptr, raw);
  EXPECT_EQ(1, object.references);
  held.Reset();
  EXPECT_EQ(0, object.references);
}

TEST(KROOmxSR, RawQueryAndCopyHandOutAReferenceTheCallerReleases) {
  Counted object;
  const auto held = KROOmxSR<Second>::Adopt(&object);
  Second* queried = nullptr;
  ASSERT_HR(S_OK, held.QueryTo(IID_Second, &queried));
  Second* copied = nullptr;
  ASSERT_HR(S_OK, held.CopyTo(&copied));
  EXPECT_EQ(&object, copied);
  // One adopted, one from the query, one from the copy.
  EXPECT_EQ(3, object.references);
  queried->Release();
  copied->Release();
  EXPECT_EQ(1, object.references);
  EXPECT_HR(E_INVALIDARG, held.CopyTo(nullptr));
  // Copying from an empty pointer succeeds with null. The old raw value is overwritten without a
  // release, so the count stays at 1.
  copied = &object;
  EXPECT_HR(S_OK, KROOmxSR<Second>().CopyTo(&copied));
  EXPECT_EQ(nullptr, copied);
  EXPECT_EQ(1, object.references);
}

TEST(KROOmxSR, PutVoidReleasesTheOldReferenceAndAdoptsWhatIsWritten) {
  Counted object;
  KROOmxSR<Second> target(&object);
  EXPECT_EQ(2, object.references);
  // The old reference goes when the slot is handed out, before anything is written: 2 drops to 1.
  void** slot = target.PutVoid();
  EXPECT_EQ(1, object.references);
  ASSERT_HR(S_OK, object.QueryInterface(IID_Second, slot));
  EXPECT_EQ(&object, target.Get());
  target.Reset();
  EXPECT_EQ(1, object.references);
  // Nothing adopted the creator's reference here, so it is released by hand: 2 added, 3 released.
  object.Release();
  EXPECT_EQ(object.added, object.released - 1);
}

}  // namespace
