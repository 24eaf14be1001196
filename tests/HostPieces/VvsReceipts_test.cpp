/*
 * Checks that the receipts stores leave in a transaction are gathered by store, and that each
 * stream listed in them can be found by name with its store and size.
 */
#include "VvsReceipts.h"

#include <gtest/gtest.h>

namespace {

TEST(VvsReceipts, ReadsEveryStoreThatAnswered) {
  KROVVSTransaction transaction;
  // The count says 3, but only numbers 1 and 2 carry a receipt, so one that is absent must not
  // spoil the rest.
  transaction.SetTransactionValue("store_number", "3");  // the second store failed
  transaction.SetTransactionValue("store_1_name", "Archive");
  // Streams are listed as name:size:MD5. The URL list at the end also contains colons and must not
  // be taken for a stream.
  transaction.SetTransactionValue(
      "store_1_receipt",
      "ZUBReceipt;store=file:///srv/a%3Bb;files=1;bytes=5;big_1:5:0123456789abcdef0123456789abcdef;"
      "Protocol=largefileVVSurls=[zub:(1)SDv1(bin,'a:b',1,1,'k','m')]");
  transaction.SetTransactionValue("store_2_name", "Main");
  transaction.SetTransactionValue(
      "store_2_receipt",
      "ZUBReceipt;store=file:///srv/"
      "m;streams=2;bytes=7;a%3Ab%25c:7:ffffffffffffffffffffffffffffffff;"
      "empty:0:d41d8cd98f00b204e9800998ecf8427e;");

  const VvsReceipts receipts(transaction);
  ASSERT_EQ(2u, receipts.Receipts().size());
  EXPECT_EQ("Archive", receipts.Receipts()[0].first);
  EXPECT_EQ("Main", receipts.Receipts()[1].first);

  const VvsStoredStream* big = receipts.Find("big_1");
  ASSERT_NE(nullptr, big);
  EXPECT_EQ("Archive", big->store);
  EXPECT_EQ(5u, big->size);
  // Colons separate the fields, so "a:b%c" travels as "a%3Ab%25c".
  const VvsStoredStream* escaped = receipts.Find("a:b%c");
  ASSERT_NE(nullptr, escaped) << "names are percent-decoded";
  EXPECT_EQ(7u, escaped->size);
  ASSERT_NE(nullptr, receipts.Find("empty"));
  // An empty stream is found with size 0, unlike an unknown name, which gives a null pointer.
  EXPECT_EQ(0u, receipts.Find("empty")->size);
  EXPECT_EQ(nullptr, receipts.Find("store=file")) << "header fields are not streams";
  EXPECT_EQ(nullptr, receipts.Find("missing"));
}

TEST(VvsReceipts, ATransactionWithoutReceiptsHasNone) {
  KROVVSTransaction transaction;
  const VvsReceipts receipts(transaction);
  EXPECT_TRUE(receipts.Receipts().empty());
  EXPECT_EQ(nullptr, receipts.Find("a"));
}

}  // namespace
