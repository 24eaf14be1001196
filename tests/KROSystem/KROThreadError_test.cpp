#include "KROThreadError.h"

#include <gtest/gtest.h>

#include <thread>

#include "KROResultText.h"

namespace {

TEST(ThreadError, AThreadReadsItsOwnFailureNeverAnotherThreads) {
  KROThreadError::Clear();
  EXPECT_EQ(KRO_E_ZUB_TIMEOUT,
            KROThreadError::Set(KRO_E_ZUB_TIMEOUT, KROUnicodeString("store a: timed out")));
  std::thread other([] {
    EXPECT_EQ(S_OK, KROThreadError::Code());
    EXPECT_TRUE(KROThreadError::Text().IsEmpty());
    KROThreadError::Set(E_ACCESSDENIED, KROUnicodeString("store b: refused"));
  });
  other.join();
  EXPECT_EQ(KRO_E_ZUB_TIMEOUT, KROThreadError::Code());
  EXPECT_EQ("store a: timed out", KROThreadError::Text().str());
  KROThreadError::Clear();
  EXPECT_EQ(S_OK, KROThreadError::Code());
}

TEST(ThreadError, TextForGivesTheRecordedTextOnlyForTheCodeItWasRecordedWith) {
  KROThreadError::Set(STG_E_MEDIUMFULL,
                      KROUnicodeString("cannot store stream x in store file:///s: disk full"));
  EXPECT_EQ("cannot store stream x in store file:///s: disk full",
            KROThreadError::TextFor(STG_E_MEDIUMFULL, KROUnicodeString("cannot store")).str());
  // A stale text of an earlier failure is never passed off as the reason of another one.
  EXPECT_EQ("cannot read: " + KRODescribeResult(KRO_E_ZUB_REFUSED).Text(),
            KROThreadError::TextFor(KRO_E_ZUB_REFUSED, KROUnicodeString("cannot read")).str());
  KROThreadError::Clear();
}

TEST(ThreadError, ReasonForGivesTheRecordedTextOnlyForTheCodeItWasRecordedWith) {
  KROThreadError::Set(KRO_E_ZUB_RETRYABLE, KROUnicodeString("store s: PUT answered HTTP 503"));
  EXPECT_EQ("store s: PUT answered HTTP 503", KROThreadError::ReasonFor(KRO_E_ZUB_RETRYABLE).str());
  EXPECT_EQ(KRODescribeResult(E_FAIL).Text(), KROThreadError::ReasonFor(E_FAIL).str());
  KROThreadError::Clear();
}

}  // namespace
