// KROLFSystemSettingSource: the large-file settings as the system framework holds them,
// the process environment and the settings repository "LargeFile".
//
// The repository is opened on the first look-up that needs it, so that a reading served
// entirely by the environment never touches it. One object serves one reading, on one
// thread; the framework calls it makes are themselves thread-safe.
#pragma once

#include "KROILFSettingSource.h"

class KROSettingRepository;

class KROLFSystemSettingSource final : public KROILFSettingSource {
 public:
  const char* GetEnvironment(const char* name) override;
  bool ReadText(const char* key, KROUnicodeString& value) override;
  bool ReadUnsigned(const char* key, unsigned int& value) override;

 private:
  KROSettingRepository& _Repository();

  KROSettingRepository* _repository = nullptr;  // owned by the framework, never freed
};
