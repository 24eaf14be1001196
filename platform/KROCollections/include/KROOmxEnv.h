// Environment values of the collections library.
#pragma once

#include <optional>
#include <string_view>

#include "KROCollections_export.h"

// The switch a text names: true for "1", "true", "yes", "on"; false for "0", "false",
// "no", "off" (ASCII case and surrounding blanks ignored); nullopt for anything else.
KROCOLLECTIONS_EXPORT std::optional<bool> KROOmxParseBoolValue(std::string_view text);

// The switch the variable names (KROOmxParseBoolValue); the default when unset or
// anything else.
KROCOLLECTIONS_EXPORT bool KROOmxGetBoolEnvValue(const char* name, bool defaultValue);
// The decimal value (optional sign, surrounding blanks ignored); the default when unset,
// not a whole number, or outside the range of int.
KROCOLLECTIONS_EXPORT int KROOmxGetIntEnvValue(const char* name, int defaultValue);
