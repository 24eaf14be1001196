// KROPLMxProviderConnection: the provider's connection to the file servers.
//
// The two connection strings come, each on its own, from the environment
// (KRO_CONNECTION_STRING1, KRO_CONNECTION_STRING2; an empty value counts as set and
// empty), else from the settings repository "Provider" (keys "ConnectionString1",
// "ConnectionString2"), else from the embedded defaults "kro-local" and "kro-vault".
// They are read at every call, so a host may change them at run time.
#pragma once

#include <string>

#include "KROProvider_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROPROVIDER_EXPORT KROPLMxProviderConnection {
 public:
  // Where one connection string comes from, in that order.
  struct Source {
    const char* variable;  // the environment variable that wins (set, even empty)
    const char* key;       // its key in the repository kRepository
    const char* fallback;  // the embedded default
  };
  static constexpr const char* kRepository = "Provider";
  static constexpr Source kFirst{"KRO_CONNECTION_STRING1", "ConnectionString1", "kro-local"};
  static constexpr Source kSecond{"KRO_CONNECTION_STRING2", "ConnectionString2", "kro-vault"};

  // The process-wide connection.
  static KROPLMxProviderConnection _theStaticCxn;

  // Appends the first (second) connection string to text. An empty result means that
  // the connection cannot serve.
  void GetConnectionString1(KROUnicodeString& text) const;
  void GetConnectionString2(KROUnicodeString& text) const;

  // The repository kRepository as read now, checked as every read checks it: S_OK when
  // valid, S_FALSE when there is no file, E_FAIL with problem naming the file and the
  // key (a broken file gives no connection string at all); E_OUTOFMEMORY. Nothing is
  // logged. Thread-safe.
  static HRESULT CheckSettings(std::string& problem);
};
