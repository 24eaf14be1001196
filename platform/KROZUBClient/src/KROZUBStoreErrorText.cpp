#include "KROZUBStoreErrorText.h"

#include "KROResultText.h"

std::string KROZUBStoreErrorText::Of(HRESULT hr) { return KRODescribeResult(hr).Text(); }
