/*
 * Looks up environment variables; KROGetEnvValue treats an empty variable like an unset one,
 * returning E_FAIL and leaving value as it was.
 */
#include "KROEnv.h"

#include <cstdlib>

#include "KROExceptionResult.h"

const char* KROGetEnv(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  return std::getenv(name);
}

HRESULT KROGetEnvValue(const char* name, KROUnicodeString& value) {
  const char* text = KROGetEnv(name);
  if (text == nullptr || *text == '\0') return E_FAIL;
  try {
    value = KROUnicodeString(text);
  } catch (...) {
    return KROResultFromCaughtException();
  }
  return S_OK;
}
