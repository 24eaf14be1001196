/*
 * Covers the identity of a transaction and its store of named values. A transaction gets a fresh
 * identifier unless one is passed in, and values written by name can be replaced and read back.
 * The last test overrides the writer to show that a call through the base reaches the override.
 */
#include "KROVVSTransaction.h"

#include "KROTestSupport.h"

namespace {

TEST(Transaction, EachNewTransactionHasItsOwnIdentifier) {
  const KROVVSTransaction first;
  const KROVVSTransaction second(KROVVSTransaction::IMPORT);
  EXPECT_EQ(KROVVSTransaction::SAVE, first.GetTransactionType());
  EXPECT_EQ(KROVVSTransaction::IMPORT, second.GetTransactionType());
  EXPECT_FALSE(first.GetIdentifier().IsNil());
  EXPECT_FALSE(first.GetIdentifier() == second.GetIdentifier());
  // A given identifier is taken over as it is, so two objects can stand for the same transaction.
  const KROVVSTransaction named(KROVVSTransaction::SAVE, first.GetIdentifier());
  EXPECT_EQ(first.GetIdentifier(), named.GetIdentifier());
}

TEST(Transaction, ValuesAreStoredReplacedAndReadBack) {
  KROVVSTransaction transaction;
  KROUnicodeString value("untouched");
  // A missing name fails and leaves the output string alone, so a caller's earlier content
  // survives.
  EXPECT_HR(E_FAIL, transaction.GetTransactionValue("store_number", value));
  EXPECT_EQ("untouched", value.str());

  EXPECT_HR(S_OK, transaction.SetTransactionValue("store_number", "1"));
  // An empty value is legal and counts as present: it reads back with S_OK, unlike a missing name.
  EXPECT_HR(S_OK, transaction.SetTransactionValue("store_1_name", ""));
  EXPECT_HR(S_OK, transaction.SetTransactionValue("store_number", "2"));
  ASSERT_HR(S_OK, transaction.GetTransactionValue("store_number", value));
  EXPECT_EQ("2", value.str());
  ASSERT_HR(S_OK, transaction.GetTransactionValue("store_1_name", value));
  EXPECT_TRUE(value.IsEmpty());
  // Three writes leave two entries, because the second write to store_number replaced "1" with
  // "2".
  EXPECT_EQ(2u, transaction.Values().size());

  // An empty name is refused, and the size check after it shows that nothing was stored.
  EXPECT_HR(E_INVALIDARG, transaction.SetTransactionValue("", "x"));
  EXPECT_EQ(2u, transaction.Values().size());
}

// The value writer can be replaced, as a component only reaches it through the base.
class RefusingTransaction : public KROVVSTransaction {
 public:
  HRESULT SetTransactionValue(const KROUnicodeString&, const KROUnicodeString&) override {
    return E_FAIL;
  }
};

TEST(Transaction, TheValueWriterIsVirtual) {
  RefusingTransaction refusing;
  KROVVSTransaction& transaction = refusing;
  EXPECT_HR(E_FAIL, transaction.SetTransactionValue("k", "v"));
  EXPECT_TRUE(transaction.Values().empty());
}

}  // namespace
