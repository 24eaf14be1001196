/*
 * Exercises a per-thread record of the last failure, a result code with its text. Set stores the
 * pair, Code and Text read it back, and TextFor and ReasonFor hand out the text only when asked
 * for the matching code. The record outlives a test, so the tests clear it when they finish.
 */
#include "KROThreadError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "KROExceptionResult.h"
#include "KROResultText.h"

namespace {

TEST(ThreadError, AThreadReadsItsOwnFailureNeverAnotherThreads) {
  KROThreadError::Clear();
  // Set returns the code it was given, so a caller can record a failure and return it in one
  // statement.
  EXPECT_EQ(KRO_E_ZUB_TIMEOUT,
            KROThreadError::Set(KRO_E_ZUB_TIMEOUT, KROUnicodeString("store a: timed out")));
  std::thread other([] {
    EXPECT_EQ(S_OK, KROThreadError::Code());
    EXPECT_TRUE(KROThreadError::Text().IsEmpty());
    KROThreadError::Set(E_ACCESSDENIED, KROUnicodeString("store b: refused"));
  });
  // Joining first makes sure the other thread has recorded its failure, so a record shared between
  // threads would now read E_ACCESSDENIED.
  other.join();
  EXPECT_EQ(KRO_E_ZUB_TIMEOUT, KROThreadError::Code());
  EXPECT_EQ("store a: timed out", KROThreadError::Text().str());
  KROThreadError::Clear();
  EXPECT_EQ(S_OK, KROThreadError::Code());
}

TEST(ThreadError, TextForGivesTheRecordedTextOnlyForTheCodeItWasRecordedWith) {
  KROThreadError::Set(STG_E_MEDIUMFULL,
                      KROUnicodeString("cannot store stream x in store file:///s: disk full"));
  // With the matching code the caller's own "cannot store" is dropped; with another code it
  // becomes the lead, followed by the general description of that code.
  EXPECT_EQ("cannot store stream x in store file:///s: disk full",
            KROThreadError::TextFor(STG_E_MEDIUMFULL, KROUnicodeString("cannot store")).str());
  // A stale text of an earlier failure is never passed off as the reason of another one.
  EXPECT_EQ("cannot read: " + KRODescribeResult(KRO_E_ZUB_REFUSED).Text(),
            KROThreadError::TextFor(KRO_E_ZUB_REFUSED, KROUnicodeString("cannot read")).str());
  KROThreadError::Clear();
}

// Takes no lead text, so for a code that does not match the result is the bare description.
TEST(ThreadError, ReasonForGivesTheRecordedTextOnlyForTheCodeItWasRecordedWith) {
  KROThreadError::Set(KRO_E_ZUB_RETRYABLE, KROUnicodeString("store s: PUT answered HTTP 503"));
  EXPECT_EQ("store s: PUT answered HTTP 503", KROThreadError::ReasonFor(KRO_E_ZUB_RETRYABLE).str());
  EXPECT_EQ(KRODescribeResult(E_FAIL).Text(), KROThreadError::ReasonFor(E_FAIL).str());
  KROThreadError::Clear();
}

// A quiet step (a clean-up after a failure) may fail and record why, or throw; either way
// the failure recorded before it stays this thread's last one, or none stays none.
TEST(ThreadError, AQuietStepLeavesTheLastFailureAsItWas) {
  for (const bool recordedBefore : {true, false}) {
    for (const bool throws : {false, true}) {
      KROThreadError::Clear();
      if (recordedBefore) {
        KROThreadError::Set(STG_E_ACCESSDENIED, KROUnicodeString("part 2 of s: refused"));
      }
      KROGuardQuietly([&] {
        // The record is overwritten before the throw, so it has to be restored on both ways out,
        // and the exception must not leave the guard.
        KROThreadError::Set(E_FAIL, KROUnicodeString("giving up the upload of s: no answer"));
        if (throws) throw std::runtime_error("clean-up failed");
      });
      EXPECT_EQ(recordedBefore ? STG_E_ACCESSDENIED : S_OK, KROThreadError::Code()) << throws;
      EXPECT_EQ(recordedBefore ? "part 2 of s: refused" : "", KROThreadError::Text().str());
    }
  }
  KROThreadError::Clear();
}

}  // namespace
