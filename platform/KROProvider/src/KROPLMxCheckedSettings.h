// The provider's settings repositories, checked before a value is taken from them.
#pragma once

#include <string>

#include "KROSettingRepository.h"

// How a reader checks its repository: S_OK when valid, S_FALSE when there is no file,
// E_FAIL with problem (naming the file and the key) when it cannot be used.
using KROPLMxSettingsCheck = HRESULT (*)(const KROSettingRepository& repository,
                                         std::string& problem);

// The repository name as read now, checked by check (the same function the reader's
// public CheckSettings uses, so that a host's check and a read agree). Null when the file
// cannot be used (it does not parse, holds an unknown key or a value of the wrong kind):
// the problem, naming the file and the key or position, is then written to the error
// log, once while it lasts. Thread-safe.
KROSettingRepository* KROPLMxCheckedSettings(const char* name, KROPLMxSettingsCheck check);
