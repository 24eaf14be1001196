/*
 * Holds a transaction's type, an identifier generated at construction and a map of text values
 * that callers store and look up by key.
 */
#include "KROVVSTransaction.h"

#include "KROExceptionResult.h"

KROVVSTransaction::KROVVSTransaction(int type) : _type(type), _id(KROUuid::Generate()) {}

HRESULT KROVVSTransaction::SetTransactionValue(const KROUnicodeString& key,
                                               const KROUnicodeString& value) {
  if (key.IsEmpty()) return E_INVALIDARG;
  try {
    // A second call with the same key replaces the earlier value.
    _values[key.str()] = value.str();
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROVVSTransaction::GetTransactionValue(const KROUnicodeString& key,
                                               KROUnicodeString& value) const {
  auto it = _values.find(key.str());
  // An unknown key leaves value untouched.
  if (it == _values.end()) return E_FAIL;
  try {
    value = KROUnicodeString(it->second);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
