// KROZUBS3Credentials: the key pair an S3 store's requests are signed with, and where the
// store server takes it from. The pair never appears in a settings file, a log, a trace
// or an error text; an error names only the file or the variables.
//
// A source is one of
//   "file:/ABSOLUTE/PATH"  a file of the server's user, mode 0600 (no access for group or
//                          others), not a symbolic link, of two lines: access key, secret key;
//   "env:NAME"             the environment variables NAME_ACCESS_KEY and NAME_SECRET_KEY
//                          (NAME: upper-case letters, digits and "_").
// Keys are 1-256 printable ASCII characters without spaces. Stateless; Load is
// thread-safe as far as the environment is not changed meanwhile.
#pragma once

#include <string>
#include <string_view>

#include "KROTypes.h"
#include "KROZUBS3Store_export.h"

struct KROZUBS3STORE_EXPORT KROZUBS3Credentials {
  std::string accessKey;
  std::string secretKey;

  // S_OK with credentials filled; E_INVALIDARG for a source of another form, keys of
  // another form, a file others may read or write or that is a link; STG_E_FILENOTFOUND
  // for a missing file or variable; STG_E_ACCESSDENIED for a file that cannot be read.
  // Every failure records its text (naming the source) for the calling thread
  // (KROThreadError); credentials are left empty then.
  static HRESULT Load(std::string_view source, KROZUBS3Credentials& credentials);
};
