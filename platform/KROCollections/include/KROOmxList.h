// KROOmxList<T>: a list of values, indexed from 1 (same contract as KROOmxArray).
#pragma once

#include "KROOmxArray.h"

template <typename T>
using KROOmxList = KROOmxArray<T>;
