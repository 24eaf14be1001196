/*
 * Rethrows the exception being handled to sort it by type into an HRESULT, so it belongs inside a
 * catch block; elsewhere it returns E_FAIL.
 */
#include "KROExceptionResult.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include "KROErrnoResult.h"

HRESULT KROResultFromCaughtException() noexcept {
  const std::exception_ptr caught = std::current_exception();
  if (!caught) return E_FAIL;
  try {
    std::rethrow_exception(caught);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  } catch (const std::system_error& error) {
    // Only these categories hold errno numbers; another category's value could equal one by
    // chance.
    const std::error_category& category = error.code().category();
    if (category == std::generic_category() || category == std::system_category()) {
      return KROResultFromErrno(error.code().value());
    }
    return E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}
