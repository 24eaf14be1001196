// KROVVSReport: what a component says about one URL when URLs are checked.
#pragma once

#include "KROList.h"
#include "KROUnicodeString.h"

struct KROVVSReport {
  KROUnicodeString text1;
  KROUnicodeString text2;
  unsigned char flag = 0;
};

using KROListValKROVVSReport = KROListVal<KROVVSReport>;
