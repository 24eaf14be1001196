/*
 * Words a failure code through the shared result table, with the name of what failed in front if
 * wanted.
 */
#include "KROZUBStoreErrorText.h"

#include "KROResultText.h"

std::string KROZUBStoreErrorText::Of(HRESULT hr) { return KRODescribeResult(hr).Text(); }

std::string KROZUBStoreErrorText::Failed(const KROUnicodeString& what, HRESULT hr) {
  return what.str() + ": " + Of(hr);
}
