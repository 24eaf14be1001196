#include "KROEnv.h"

#include <cstdlib>
#include <new>

const char* KROGetEnv(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  return std::getenv(name);
}

HRESULT KROGetEnvValue(const char* name, KROUnicodeString& value) {
  const char* text = KROGetEnv(name);
  if (text == nullptr || *text == '\0') return E_FAIL;
  try {
    value = KROUnicodeString(text);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
