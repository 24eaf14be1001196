/*
 * Checks the lifetime, interface lookup, hash and comparison of KROOmxSharable on heap objects
 * that set a flag when destroyed.
 */
#include "KROOmxSharable.h"

#include "KROILockBytes2.h"
#include "KROTestSupport.h"

namespace {

class Item : public KROOmxSharable {
 public:
  explicit Item(bool* destroyed) : _destroyed(destroyed) {}

 private:
  // Being private, it keeps the tests from deleting an Item directly or putting one on the stack;
  // Release has to end it. The flag must outlive the object.
  ~Item() override { *_destroyed = true; }
  bool* _destroyed;
};

TEST(KROOmxSharable, AnswersOnlyTheBaseInterface) {
  bool destroyed = false;
  auto* item = new Item(&destroyed);
  void* out = nullptr;
  ASSERT_HR(S_OK, item->QueryInterface(IID_KROIUnknown, &out));
  EXPECT_EQ(static_cast<KROIUnknown*>(item), out);
  EXPECT_EQ(1u, item->Release());
  // A non-null start shows that the failed query clears it.
  out = &out;
  EXPECT_HR(E_NOINTERFACE, item->QueryInterface(IID_KROILockBytes2, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_HR(E_INVALIDARG, item->QueryInterface(IID_KROIUnknown, nullptr));
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(0u, item->Release());
  EXPECT_TRUE(destroyed);
}

TEST(KROOmxSharable, IdentityHashAndCompare) {
  bool d1 = false, d2 = false;
  auto* a = new Item(&d1);
  auto* b = new Item(&d2);
  EXPECT_EQ(0, a->Cmp(a));
  EXPECT_NE(0, a->Cmp(b));
  // Swapping the operands flips the sign, as an ordering needs.
  EXPECT_EQ(-a->Cmp(b), b->Cmp(a));
  EXPECT_EQ(a->Hash(), a->Hash());
  a->Release();
  b->Release();
}

}  // namespace
