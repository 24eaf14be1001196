// KROVVSTransaction: a vault transaction: its type, its identifier and named values.
//
// SetTransactionValue is the class's first virtual operation, the value writer that
// components call; a test may override it to watch or refuse what is written. Not
// thread-safe: one transaction is used by one thread at a time.
#pragma once

#include <map>
#include <string>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROUuid.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROVVSTransaction {
 public:
  enum Type : int { SAVE = 1, IMPORT = 2 };

  // A transaction of the given type with a new random identifier.
  explicit KROVVSTransaction(int type = SAVE);
  // A transaction object naming an existing transaction.
  KROVVSTransaction(int type, const KROUuid& id) : _type(type), _id(id) {}
  KROVVSTransaction(const KROVVSTransaction&) = default;
  KROVVSTransaction& operator=(const KROVVSTransaction&) = default;
  virtual ~KROVVSTransaction() = default;

  int GetTransactionType() const { return _type; }
  const KROUuid& GetIdentifier() const { return _id; }

  // Stores (or replaces) a named value. S_OK; E_INVALIDARG for an empty key.
  virtual HRESULT SetTransactionValue(const KROUnicodeString& key, const KROUnicodeString& value);
  // S_OK with the value assigned, or E_FAIL when there is no such value.
  HRESULT GetTransactionValue(const KROUnicodeString& key, KROUnicodeString& value) const;
  const std::map<std::string, std::string>& Values() const { return _values; }

 private:
  int _type;
  KROUuid _id;
  std::map<std::string, std::string> _values;
};
