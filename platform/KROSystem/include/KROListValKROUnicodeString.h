#pragma once
#include "KROList.h"
#include "KROUnicodeString.h"

using KROListValKROUnicodeString = KROListVal<KROUnicodeString>;
using KROListValInt = KROListVal<int>;
