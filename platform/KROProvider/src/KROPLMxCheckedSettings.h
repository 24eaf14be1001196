// The provider's settings repositories, checked before a value is taken from them.
#pragma once

#include <initializer_list>

#include "KROSettingRepository.h"

// The repository name as read now, checked against the keys its reader knows
// (KROSettingRepository::Check). Null when the file cannot be used (it does not parse,
// holds an unknown key or a value of the wrong kind): the problem, naming the file and
// the key or position, is then written to the error log, once while it lasts.
// Thread-safe.
KROSettingRepository* KROPLMxCheckedSettings(const char* name,
                                             std::initializer_list<KROSettingsFile::Key> keys);
