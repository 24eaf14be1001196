/*
 * Checks how exceptions become result codes. One table of callables, some returning and some
 * throwing, is run through KROGuard, through a hand-written catch block that calls
 * KROResultFromCaughtException, and through KROGuardQuietly. The first two must agree on each row,
 * and the third must let nothing out.
 */
#include "KROExceptionResult.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <system_error>

namespace {

struct GuardCase {
  const char* name;
  std::function<HRESULT()> body;
  HRESULT expected;
};

// Has no base class, so a handler for std::exception misses it and a catch-all has to take it.
struct NotAStdException {};

const GuardCase kCases[] = {
    {"returns the callable's success", [] { return S_FALSE; }, S_FALSE},
    {"returns the callable's failure", [] { return STG_E_LOCKVIOLATION; }, STG_E_LOCKVIOLATION},
    {"bad_alloc", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY},
    {"length_error", []() -> HRESULT { throw std::length_error("basic_string::_M_create"); },
     E_OUTOFMEMORY},
    {"system_error ENOSPC",
     []() -> HRESULT { throw std::system_error(ENOSPC, std::generic_category()); },
     STG_E_MEDIUMFULL},
    {"system_error EACCES, system category",
     []() -> HRESULT { throw std::system_error(EACCES, std::system_category()); },
     STG_E_ACCESSDENIED},
    {"system_error EAGAIN (no thread)",
     []() -> HRESULT { throw std::system_error(EAGAIN, std::generic_category()); }, E_FAIL},
    {"filesystem_error ENOENT",
     []() -> HRESULT {
       throw std::filesystem::filesystem_error(
           "gone", std::make_error_code(std::errc::no_such_file_or_directory));
     },
     STG_E_FILENOTFOUND},
    {"system_error of another category",
     []() -> HRESULT { throw std::future_error(std::future_errc::no_state); }, E_FAIL},
    {"other std::exception", []() -> HRESULT { throw std::runtime_error("x"); }, E_FAIL},
    {"not a std::exception", []() -> HRESULT { throw NotAStdException(); }, E_FAIL},
    {"an int", []() -> HRESULT { throw 42; }, E_FAIL},
};

TEST(ExceptionResult, GuardGivesTheResultOrTheCodeOfWhatWasThrown) {
  for (const GuardCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, KROGuard(c.body));
    HRESULT caught = S_OK;
    try {
      caught = c.body();
    } catch (...) {
      // Has to be called while the exception is being handled. For a row that returns normally
      // this block is skipped, and caught holds the returned code.
      caught = KROResultFromCaughtException();
    }
    EXPECT_EQ(c.expected, caught);
  }
}

TEST(ExceptionResult, OutsideACatchBlockIsAFailure) {
  EXPECT_EQ(E_FAIL, KROResultFromCaughtException());
}

TEST(ExceptionResult, QuietGuardRunsTheCallableAndSwallowsWhatItThrows) {
  for (const GuardCase& c : kCases) {
    SCOPED_TRACE(c.name);
    bool ran = false;
    KROGuardQuietly([&] {
      ran = true;
      c.body();
    });
    // Reaching this check shows that nothing escaped, and the flag shows that the callable was run
    // and not skipped.
    EXPECT_TRUE(ran);
  }
}

}  // namespace
