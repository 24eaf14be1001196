#include "KROLFSystemSettingSource.h"

#include "KROEnv.h"
#include "KROSettingRepository.h"

const char* KROLFSystemSettingSource::GetEnvironment(const char* name) { return KROGetEnv(name); }

bool KROLFSystemSettingSource::ReadText(const char* key, KROUnicodeString& value) {
  return _Repository().ReadSetting(key, value) == 1;
}

bool KROLFSystemSettingSource::ReadUnsigned(const char* key, unsigned int& value) {
  unsigned int read = 0;
  if (_Repository().ReadSetting(key, &read, 1) != 1) return false;
  value = read;
  return true;
}

KROSettingRepository& KROLFSystemSettingSource::_Repository() {
  // Version 0, access mode 1, no controller: the host's read-only way of opening it. A
  // repository that does not exist comes back empty, so every read from it fails.
  if (_repository == nullptr) _repository = KROSettingRepository::GetRepository("LargeFile", 0, 1, nullptr);
  return *_repository;
}
