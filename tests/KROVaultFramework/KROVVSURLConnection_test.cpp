/*
 * Follows the reference counts of the lock bytes that a connection holds. InitWith stores a URL
 * together with lock bytes and takes a reference, GetILockBytes2 hands out a further one that the
 * caller must release, and rebinding or destroying the connection gives its own back.
 * CountedLockBytes makes each of these steps visible as a number.
 */
#include "KROVVSURLConnection.h"

#include "KROTestSupport.h"

namespace {

// Lock bytes that only count their references.
class CountedLockBytes : public KROILockBytes2 {
 public:
  HRESULT QueryInterface(const IID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  // Reaching zero deletes nothing, as the objects live on the test's stack. The count starts at 1
  // for the test itself, so a return to 1 means the connection kept nothing.
  ULONG Release() override { return --references; }
  HRESULT ReadAt(std::uint64_t, void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT WriteAt(std::uint64_t, const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Flush() override { return E_NOTIMPL; }
  HRESULT SetSize(std::uint64_t) override { return E_NOTIMPL; }
  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT Stat(KROSTATSTG*, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT Open(std::uint32_t, std::uint32_t, std::int64_t, std::int64_t*) override {
    return E_NOTIMPL;
  }
  HRESULT Close(int) override { return E_NOTIMPL; }
  HRESULT Refresh() override { return E_NOTIMPL; }

  ULONG references = 1;
};

TEST(URLConnection, HandsOutNothingBeforeItIsInitialised) {
  KROVVSURLConnection connection;
  // A non-null marker that is never dereferenced: the check for null below proves that the failing
  // call cleared the output.
  KROILockBytes2* lockBytes = reinterpret_cast<KROILockBytes2*>(1);
  EXPECT_HR(E_FAIL, connection.GetILockBytes2(lockBytes));
  EXPECT_EQ(nullptr, lockBytes);
  // A URL without lock bytes is refused as a whole, so the URL is not stored either.
  EXPECT_HR(E_INVALIDARG, connection.InitWith(KROVVSUrl("zub", "", "(a)"), nullptr));
  EXPECT_FALSE(connection.GetUrl().IsSet());
}

TEST(URLConnection, KeepsItsOwnReferenceAndDropsItWhenRebound) {
  CountedLockBytes first;
  CountedLockBytes second;
  {
    KROVVSURLConnection connection;
    const KROVVSUrl url("zub", "", "(a)");
    ASSERT_HR(S_OK, connection.InitWith(url, &first));
    EXPECT_EQ(2u, first.references);
    EXPECT_EQ(url, connection.GetUrl());

    KROILockBytes2* lockBytes = nullptr;
    ASSERT_HR(S_OK, connection.GetILockBytes2(lockBytes));
    EXPECT_EQ(&first, lockBytes);
    // The test holds 1, the connection 1 and the pointer just handed out 1. Releasing that pointer
    // gives 2, and the rebinding below drops the count to 1.
    EXPECT_EQ(3u, first.references);
    lockBytes->Release();

    ASSERT_HR(S_OK, connection.InitWith(KROVVSUrl("zub", "", "(b)"), &second));
    EXPECT_EQ(1u, first.references);
    EXPECT_EQ(2u, second.references);
  }
  EXPECT_EQ(1u, second.references);
}

}  // namespace
