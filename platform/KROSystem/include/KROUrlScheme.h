// The scheme of a URL, read one way for every registry that dispatches on it (store
// backends, store connections, ticket issuers). Stateless; thread-safe.
#pragma once

#include <string_view>

#include "KROSystem_export.h"

// The text before url's first ":" when it is a scheme as URLs spell one (a letter, then
// letters, digits, "+", "-" or "."), as written: schemes are compared exactly, so "FILE:"
// is not "file:". Empty when url has no such prefix. A view into url.
KROSYSTEM_EXPORT std::string_view KROUrlScheme(std::string_view url);

// Whether text is a scheme of that form.
KROSYSTEM_EXPORT bool KROIsUrlScheme(std::string_view text);
