// Environment of the system framework.
#pragma once

#include "KROTypes.h"
#include "KROUnicodeString.h"

// The value of the variable, or null when it is not set (an empty value is returned as "").
const char* KROGetEnv(const char* name);

// S_OK with the value assigned when the variable is set and not empty; E_FAIL otherwise,
// value untouched.
HRESULT KROGetEnvValue(const char* name, KROUnicodeString& value);
