// KROSysTSVectorOfUnicodeString: a list of thread-safe strings, indexed from 0, safe to
// hand from one thread to another (every copy owns its strings).
#pragma once

#include <vector>

#include "KROSysTSUnicodeString.h"

using KROSysTSVectorOfUnicodeString = std::vector<KROSysTSUnicodeString>;
