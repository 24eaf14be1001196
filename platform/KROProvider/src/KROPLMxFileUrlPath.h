// The local path behind a file URL, as the provider's services read it.
#pragma once

#include <optional>

#include "KROUnicodeString.h"
#include "KROVVSUrl.h"

// The body of a file URL; nullopt for any other scheme.
std::optional<KROUnicodeString> KROPLMxFileUrlPath(const KROVVSUrl& url);
