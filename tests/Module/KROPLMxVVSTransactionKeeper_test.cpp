/*
 * Tests the process-wide keeper that stores, for each transaction, whether it is started and which
 * target and source URLs were handed over for it. A record is added, filled any number of times,
 * ended and finally removed; ending it clears the started flag but keeps the URLs. The first tests
 * each look at one rule with hand-made URLs, and a table at the end then runs every operation from
 * every state. Records survive a test, so each test must clean up what it adds.
 */
#include "KROPLMxVVSTransactionKeeper.h"

#include <functional>
#include <string>

#include "KROTestSupport.h"

namespace {

// Builds an array of target URLs in the order given. The bodies need only differ from one another,
// since the keeper tests just compare them.
KROOmxArray<KROVVSUrl> Urls(std::initializer_list<const char*> bodies) {
  KROOmxArray<KROVVSUrl> urls;
  for (const char* body : bodies) urls.Append(KROVVSUrl("zub", "", body));
  return urls;
}

// The matching helper for sources. An empty list gives an empty array, which the tests on lengths
// use.
KROOmxArray<KROVVSUrl> Files(std::initializer_list<const char*> paths) {
  KROOmxArray<KROVVSUrl> urls;
  for (const char* path : paths) urls.Append(KROVVSUrl::FromFilePath(path));
  return urls;
}

// The keeper lives for the whole process: every test works on transactions of its own
// (each KROVVSTransaction gets a new identifier) and removes them at the end.
class KROPLMxVVSTransactionKeeperTest : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test calls through a null keeper.
  void SetUp() override { ASSERT_NE(nullptr, _keeper); }
  // The result is ignored on purpose: some tests never add a record or have already removed it,
  // and the call then answers E_INVALIDARG.
  void TearDown() override { _keeper->removeTransaction(&_transaction); }

  KROPLMxVVSTransactionKeeper* _keeper = KROPLMxVVSTransactionKeeper::getVVSInstance();
  KROVVSTransaction _transaction{KROVVSTransaction::SAVE};
};

TEST_F(KROPLMxVVSTransactionKeeperTest, SingleInstance) {
  EXPECT_EQ(_keeper, KROPLMxVVSTransactionKeeper::getVVSInstance());
}

// The second addVVSUrls appends to the first: 2 + 1 = 3 pairs come back in the order added.
// Reading after the end works, reading after the removal does not.
TEST_F(KROPLMxVVSTransactionKeeperTest, FullCycle) {
  ASSERT_HR(S_OK, _keeper->addNewTransaction(&_transaction));
  EXPECT_EQ(1, _keeper->isTransactionStarted(&_transaction));
  ASSERT_HR(S_OK,
            _keeper->addVVSUrls(&_transaction, Urls({"(a)1", "(b)2"}), Files({"/t/a", "/t/b"})));
  ASSERT_HR(S_OK, _keeper->addVVSUrls(&_transaction, Urls({"(c)3"}), Files({"/t/c"})));
  ASSERT_HR(S_OK, _keeper->endTransaction(&_transaction));
  EXPECT_EQ(0, _keeper->isTransactionStarted(&_transaction));
  KROOmxArray<KROVVSUrl> targets, sources;
  ASSERT_HR(S_OK, _keeper->getVVSUrls(&_transaction, targets, sources));
  EXPECT_EQ(Urls({"(a)1", "(b)2", "(c)3"}), targets);
  EXPECT_EQ(Files({"/t/a", "/t/b", "/t/c"}), sources);
  EXPECT_HR(S_OK, _keeper->removeTransaction(&_transaction));
  EXPECT_HR(E_INVALIDARG, _keeper->getVVSUrls(&_transaction, targets, sources));
}

TEST_F(KROPLMxVVSTransactionKeeperTest, SecondAddKeepsTheRecord) {
  ASSERT_HR(S_OK, _keeper->addNewTransaction(&_transaction));
  ASSERT_HR(S_OK, _keeper->addVVSUrls(&_transaction, Urls({"(a)1"}), Files({"/t/a"})));
  // The refused second add must neither clear the URLs nor replace the record, which the read
  // below confirms.
  EXPECT_HR(E_FAIL, _keeper->addNewTransaction(&_transaction));
  KROOmxArray<KROVVSUrl> targets, sources;
  ASSERT_HR(S_OK, _keeper->getVVSUrls(&_transaction, targets, sources));
  EXPECT_EQ(Urls({"(a)1"}), targets);
  EXPECT_EQ(Files({"/t/a"}), sources);
  // Nor does it restart an ended record.
  ASSERT_HR(S_OK, _keeper->endTransaction(&_transaction));
  EXPECT_HR(E_FAIL, _keeper->addNewTransaction(&_transaction));
  EXPECT_EQ(0, _keeper->isTransactionStarted(&_transaction));
}

TEST_F(KROPLMxVVSTransactionKeeperTest, TransactionsWithOneIdentifierShareTheRecord) {
  // Another object, of another type, but with the same identifier. The calls below succeed through
  // either object, so the record hangs on the identifier and not on the address or the type.
  const KROVVSTransaction sameId(KROVVSTransaction::IMPORT, _transaction.GetIdentifier());
  ASSERT_HR(S_OK, _keeper->addNewTransaction(&_transaction));
  EXPECT_EQ(1, _keeper->isTransactionStarted(&sameId));
  EXPECT_HR(E_FAIL, _keeper->addNewTransaction(&sameId));
  ASSERT_HR(S_OK, _keeper->addVVSUrls(&sameId, Urls({"(a)1"}), Files({"/t/a"})));
  KROOmxArray<KROVVSUrl> targets, sources;
  ASSERT_HR(S_OK, _keeper->getVVSUrls(&_transaction, targets, sources));
  EXPECT_EQ(Urls({"(a)1"}), targets);
}

// Fills and ends the second transaction while the first is open. The first must stay started and
// empty.
TEST_F(KROPLMxVVSTransactionKeeperTest, RecordsOfOtherTransactionsAreSeparate) {
  KROVVSTransaction other;
  ASSERT_HR(S_OK, _keeper->addNewTransaction(&_transaction));
  ASSERT_HR(S_OK, _keeper->addNewTransaction(&other));
  ASSERT_HR(S_OK, _keeper->addVVSUrls(&other, Urls({"(o)1"}), Files({"/t/o"})));
  ASSERT_HR(S_OK, _keeper->endTransaction(&other));
  EXPECT_EQ(1, _keeper->isTransactionStarted(&_transaction));
  KROOmxArray<KROVVSUrl> targets, sources;
  ASSERT_HR(S_OK, _keeper->getVVSUrls(&_transaction, targets, sources));
  EXPECT_TRUE(targets.IsEmpty());
  // TearDown removes only the fixture's transaction, so this one has to be removed here.
  EXPECT_HR(S_OK, _keeper->removeTransaction(&other));
  EXPECT_EQ(1, _keeper->isTransactionStarted(&_transaction));
}

TEST_F(KROPLMxVVSTransactionKeeperTest, EmptyArraysChangeNothing) {
  ASSERT_HR(S_OK, _keeper->addNewTransaction(&_transaction));
  ASSERT_HR(S_OK, _keeper->addVVSUrls(&_transaction, Urls({"(a)1"}), Files({"/t/a"})));
  // Two empty arrays have equal lengths, so the call is a success that adds nothing and not an
  // invalid argument.
  EXPECT_HR(S_OK, _keeper->addVVSUrls(&_transaction, Urls({}), Files({})));
  KROOmxArray<KROVVSUrl> targets, sources;
  ASSERT_HR(S_OK, _keeper->getVVSUrls(&_transaction, targets, sources));
  EXPECT_EQ(Urls({"(a)1"}), targets);
  EXPECT_EQ(Files({"/t/a"}), sources);
}

TEST_F(KROPLMxVVSTransactionKeeperTest, MismatchedArraysAppendNothing) {
  ASSERT_HR(S_OK, _keeper->addNewTransaction(&_transaction));
  ASSERT_HR(S_OK, _keeper->addVVSUrls(&_transaction, Urls({"(a)1"}), Files({"/t/a"})));
  // One target against two sources, then one against none. The lengths are compared before
  // anything is appended, so not even the pair that would fit is stored.
  EXPECT_HR(E_INVALIDARG,
            _keeper->addVVSUrls(&_transaction, Urls({"(b)2"}), Files({"/t/b", "/t/c"})));
  EXPECT_HR(E_INVALIDARG, _keeper->addVVSUrls(&_transaction, Urls({"(b)2"}), Files({})));
  KROOmxArray<KROVVSUrl> targets, sources;
  ASSERT_HR(S_OK, _keeper->getVVSUrls(&_transaction, targets, sources));
  EXPECT_EQ(Urls({"(a)1"}), targets);
  EXPECT_EQ(Files({"/t/a"}), sources);
}

TEST_F(KROPLMxVVSTransactionKeeperTest, EndedRecordKeepsAndTakesUrls) {
  ASSERT_HR(S_OK, _keeper->addNewTransaction(&_transaction));
  ASSERT_HR(S_OK, _keeper->addVVSUrls(&_transaction, Urls({"(a)1"}), Files({"/t/a"})));
  ASSERT_HR(S_OK, _keeper->endTransaction(&_transaction));
  // Ending twice is allowed and answers S_OK again.
  EXPECT_HR(S_OK, _keeper->endTransaction(&_transaction));
  EXPECT_EQ(0, _keeper->isTransactionStarted(&_transaction));
  // The end does not close the list: an ended record still takes URLs, after those it already has.
  EXPECT_HR(S_OK, _keeper->addVVSUrls(&_transaction, Urls({"(b)2"}), Files({"/t/b"})));
  KROOmxArray<KROVVSUrl> targets, sources;
  ASSERT_HR(S_OK, _keeper->getVVSUrls(&_transaction, targets, sources));
  EXPECT_EQ(Urls({"(a)1", "(b)2"}), targets);
  EXPECT_EQ(Files({"/t/a", "/t/b"}), sources);
}

TEST_F(KROPLMxVVSTransactionKeeperTest, GetReplacesTheCallersArrays) {
  ASSERT_HR(S_OK, _keeper->addNewTransaction(&_transaction));
  ASSERT_HR(S_OK, _keeper->addVVSUrls(&_transaction, Urls({"(a)1"}), Files({"/t/a"})));
  // Old content of different lengths, 2 targets and 1 source. Both arrays must come back with
  // exactly the one stored pair, so the old entries are dropped and not added to.
  KROOmxArray<KROVVSUrl> targets = Urls({"(x)9", "(y)8"});
  KROOmxArray<KROVVSUrl> sources = Files({"/old"});
  ASSERT_HR(S_OK, _keeper->getVVSUrls(&_transaction, targets, sources));
  EXPECT_EQ(Urls({"(a)1"}), targets);
  EXPECT_EQ(Files({"/t/a"}), sources);
  // The caller's copies are its own: changing them leaves the record alone.
  targets.Append(KROVVSUrl("zub", "", "(z)7"));
  KROOmxArray<KROVVSUrl> again, againSources;
  ASSERT_HR(S_OK, _keeper->getVVSUrls(&_transaction, again, againSources));
  EXPECT_EQ(Urls({"(a)1"}), again);
}

// No record was added, so the read fails. The caller's arrays must then keep their content and not
// come back emptied.
TEST_F(KROPLMxVVSTransactionKeeperTest, FailedGetLeavesTheCallersArrays) {
  KROOmxArray<KROVVSUrl> targets = Urls({"(x)9"});
  KROOmxArray<KROVVSUrl> sources = Files({"/old"});
  EXPECT_HR(E_INVALIDARG, _keeper->getVVSUrls(&_transaction, targets, sources));
  EXPECT_EQ(Urls({"(x)9"}), targets);
  EXPECT_EQ(Files({"/old"}), sources);
}

TEST_F(KROPLMxVVSTransactionKeeperTest, RemoveTwice) {
  ASSERT_HR(S_OK, _keeper->addNewTransaction(&_transaction));
  ASSERT_HR(S_OK, _keeper->addVVSUrls(&_transaction, Urls({"(a)1"}), Files({"/t/a"})));
  EXPECT_HR(S_OK, _keeper->removeTransaction(&_transaction));
  // The second removal finds no record and says so, which lets a caller tell a real removal from a
  // repeated one.
  EXPECT_HR(E_INVALIDARG, _keeper->removeTransaction(&_transaction));
  // A new record after removal starts empty.
  ASSERT_HR(S_OK, _keeper->addNewTransaction(&_transaction));
  KROOmxArray<KROVVSUrl> targets, sources;
  ASSERT_HR(S_OK, _keeper->getVVSUrls(&_transaction, targets, sources));
  EXPECT_TRUE(targets.IsEmpty());
  EXPECT_TRUE(sources.IsEmpty());
}

// With a null transaction the operations answer E_INVALIDARG, except isTransactionStarted: it has
// no error code to give and answers 0, the same as for a transaction that is unknown or ended.
TEST_F(KROPLMxVVSTransactionKeeperTest, NullTransaction) {
  KROOmxArray<KROVVSUrl> targets = Urls({"(x)9"});
  KROOmxArray<KROVVSUrl> sources = Files({"/old"});
  EXPECT_HR(E_INVALIDARG, _keeper->addNewTransaction(nullptr));
  EXPECT_HR(E_INVALIDARG, _keeper->addVVSUrls(nullptr, Urls({"(a)1"}), Files({"/t/a"})));
  EXPECT_EQ(0, _keeper->isTransactionStarted(nullptr));
  EXPECT_HR(E_INVALIDARG, _keeper->endTransaction(nullptr));
  EXPECT_HR(E_INVALIDARG, _keeper->getVVSUrls(nullptr, targets, sources));
  EXPECT_HR(E_INVALIDARG, _keeper->removeTransaction(nullptr));
  EXPECT_EQ(Urls({"(x)9"}), targets);
}

// ---------------------------------------------------------------------------------------
// Every operation from every state of a transaction's record.

enum class State { Absent, Started, Ended };
// One value for each keeper operation that takes a transaction. A new one needs a branch in Name
// and in Run, and a row for each state in the table.
enum class Op { AddNew, AddUrls, IsStarted, End, GetUrls, Remove };

// One transition: the state before, the operation, what it returns and the state after. The result
// is an int because it has to hold both kinds of return value.
struct StateCase {
  State from;
  Op op;
  int result;  // an HRESULT, or the started byte for IsStarted
  State to;
};

const char* Name(State s) {
  switch (s) {
    case State::Absent: return "Absent";
    case State::Started: return "Started";
    case State::Ended: return "Ended";
  }
  // Reached only by a value outside the enumerators. With no default branch, a compiler that
  // checks enum switches can point out a state that was forgotten.
  return "";
}

const char* Name(Op op) {
  switch (op) {
    case Op::AddNew: return "AddNew";
    case Op::AddUrls: return "AddUrls";
    case Op::IsStarted: return "IsStarted";
    case Op::End: return "End";
    case Op::GetUrls: return "GetUrls";
    case Op::Remove: return "Remove";
  }
  return "";
}

// GoogleTest finds this overload by argument lookup and uses it in failure messages, which then
// read "Started_End" and not a dump of bytes.
void PrintTo(const StateCase& c, std::ostream* os) { *os << Name(c.from) << "_" << Name(c.op); }

class KROPLMxVVSTransactionKeeperStates : public KROPLMxVVSTransactionKeeperTest,
                                          public testing::WithParamInterface<StateCase> {
 protected:
  // Brings a new transaction into the wanted state. Absent needs no step, because the fixture's
  // identifier has never been used. The other two states get one URL pair, and Ended is reached by
  // way of Started.
  void Enter(State state) {
    if (state == State::Absent) return;
    ASSERT_HR(S_OK, _keeper->addNewTransaction(&_transaction));
    ASSERT_HR(S_OK, _keeper->addVVSUrls(&_transaction, Urls({"(a)1"}), Files({"/t/a"})));
    if (state == State::Ended) {
      ASSERT_HR(S_OK, _keeper->endTransaction(&_transaction));
    }
  }

  // Runs one operation with valid arguments, so the result depends on the state alone. The arrays
  // serve GetUrls and are thrown away, since their content is covered by the tests above.
  int Run(Op op) {
    KROOmxArray<KROVVSUrl> targets, sources;
    switch (op) {
      case Op::AddNew: return _keeper->addNewTransaction(&_transaction);
      case Op::AddUrls: return _keeper->addVVSUrls(&_transaction, Urls({"(b)2"}), Files({"/t/b"}));
      case Op::IsStarted: return _keeper->isTransactionStarted(&_transaction);
      case Op::End: return _keeper->endTransaction(&_transaction);
      case Op::GetUrls: return _keeper->getVVSUrls(&_transaction, targets, sources);
      case Op::Remove: return _keeper->removeTransaction(&_transaction);
    }
    // Only a value outside the enumerators gets here, and no row expects this code, so such a
    // value fails the test.
    return E_NOTIMPL;
  }

  // isTransactionStarted answers 0 both for a missing record and for an ended one. The read is
  // therefore tried first: its failure means Absent, and only then does the flag separate Started
  // from Ended.
  State Observe() {
    KROOmxArray<KROVVSUrl> targets, sources;
    if (FAILED(_keeper->getVVSUrls(&_transaction, targets, sources))) return State::Absent;
    return _keeper->isTransactionStarted(&_transaction) ? State::Started : State::Ended;
  }
};

TEST_P(KROPLMxVVSTransactionKeeperStates, Transition) {
  const StateCase& c = GetParam();
  Enter(c.from);
  // For IsStarted the same comparison is made on the plain numbers 0 and 1, which happen to equal
  // S_OK and S_FALSE.
  EXPECT_HR(c.result, Run(c.op));
  // Comparing names makes a failure readable. One side is a std::string so that the texts are
  // compared and not two pointers.
  EXPECT_EQ(Name(c.to), std::string(Name(Observe())));
}

// All 3 x 6 = 18 combinations. The state changes in just four rows: AddNew from Absent, End from
// Started, and Remove from Started or Ended. A refused operation leaves the state as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, KROPLMxVVSTransactionKeeperStates,
    testing::Values(StateCase{State::Absent, Op::AddNew, S_OK, State::Started},
                    StateCase{State::Absent, Op::AddUrls, E_INVALIDARG, State::Absent},
                    StateCase{State::Absent, Op::IsStarted, 0, State::Absent},
                    StateCase{State::Absent, Op::End, E_INVALIDARG, State::Absent},
                    StateCase{State::Absent, Op::GetUrls, E_INVALIDARG, State::Absent},
                    StateCase{State::Absent, Op::Remove, E_INVALIDARG, State::Absent},
                    StateCase{State::Started, Op::AddNew, E_FAIL, State::Started},
                    StateCase{State::Started, Op::AddUrls, S_OK, State::Started},
                    StateCase{State::Started, Op::IsStarted, 1, State::Started},
                    StateCase{State::Started, Op::End, S_OK, State::Ended},
                    StateCase{State::Started, Op::GetUrls, S_OK, State::Started},
                    StateCase{State::Started, Op::Remove, S_OK, State::Absent},
                    StateCase{State::Ended, Op::AddNew, E_FAIL, State::Ended},
                    StateCase{State::Ended, Op::AddUrls, S_OK, State::Ended},
                    StateCase{State::Ended, Op::IsStarted, 0, State::Ended},
                    StateCase{State::Ended, Op::End, S_OK, State::Ended},
                    StateCase{State::Ended, Op::GetUrls, S_OK, State::Ended},
                    StateCase{State::Ended, Op::Remove, S_OK, State::Absent}),
    [](const testing::TestParamInfo<StateCase>& p) {
      // Each pair of state and operation occurs once in the table, so these names are unique, as
      // GoogleTest demands.
      return std::string(Name(p.param.from)) + "_" + Name(p.param.op);
    });

}  // namespace
