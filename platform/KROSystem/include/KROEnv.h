// Environment of the system framework.
#pragma once

#include "KROSystem_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

// The value of the variable, or null when it is not set (an empty value is returned as "").
KROSYSTEM_EXPORT const char* KROGetEnv(const char* name);

// S_OK with the value assigned when the variable is set and not empty; E_FAIL otherwise,
// value untouched.
KROSYSTEM_EXPORT HRESULT KROGetEnvValue(const char* name, KROUnicodeString& value);
