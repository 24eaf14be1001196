// KROPLMxProviderConnection: the provider's connection to the file servers.
//
// The two connection strings come, each on its own, from the environment
// (KRO_CONNECTION_STRING1, KRO_CONNECTION_STRING2; an empty value counts as set and
// empty), else from the settings repository "Provider" (keys "ConnectionString1",
// "ConnectionString2"), else from the embedded defaults "kro-local" and "kro-vault".
// They are read at every call, so a host may change them at run time.
#pragma once

#include "KROProvider_export.h"
#include "KROUnicodeString.h"

class KROPROVIDER_EXPORT KROPLMxProviderConnection {
 public:
  // The process-wide connection.
  static KROPLMxProviderConnection _theStaticCxn;

  // Appends the first (second) connection string to text. An empty result means that
  // the connection cannot serve.
  void GetConnectionString1(KROUnicodeString& text) const;
  void GetConnectionString2(KROUnicodeString& text) const;
};
