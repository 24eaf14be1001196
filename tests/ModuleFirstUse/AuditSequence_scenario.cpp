// The audit sequence numbers of a process that has not logged any request yet.
#include "FirstUseSupport.h"
#include "KROPLMxVVSHelperServices.h"

namespace {

TEST(AuditSequenceOfAFreshProcess, CountersStartAtOneAndRunPerKind) {
  first_use::AuditOperations audit;
  KROUnicodeString storeA("A"), storeB("B");
  KROPLMxVVSHelperServices::HagForLogZUB(true);
  KROPLMxVVSHelperServices::HagForLogZUB(false);
  KROPLMxVVSHelperServices::HagForLogZUB(true);
  // Store events have counters of their own, however many requests came before.
  KROPLMxVVSHelperServices::HagForLogZUBAudit(storeA, true);
  KROPLMxVVSHelperServices::HagForLogZUBAudit(storeB, false);
  KROPLMxVVSHelperServices::HagForLogZUBAudit(storeB, true);
  KROPLMxVVSHelperServices::HagForLogZUB(false);
  EXPECT_THAT(
      audit.Operations(),
      testing::ElementsAre("ZUBCheckout_1", "ZUBCheckin_1", "ZUBCheckout_2", "ZUBCheckout_A_1",
                           "ZUBCheckin_B_1", "ZUBCheckout_B_2", "ZUBCheckin_2"));
}

}  // namespace
