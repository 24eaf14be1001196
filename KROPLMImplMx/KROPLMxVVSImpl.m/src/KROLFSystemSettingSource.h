// KROLFSystemSettingSource: the large-file settings as the system framework holds them,
// the process environment and the settings repository "LargeFile".
//
// The repository is opened on the first look-up that needs it, so that a reading served
// entirely by the environment never touches it. It is checked when opened: a file that
// does not parse, holds a key other than the five below, a root that is not a text or a
// server type other than 1 or 2 answers no look-up at all, and WhyNotRead says why. One object
// serves one reading, on one thread; the framework calls it makes are themselves thread-safe.
#pragma once

#include <string>

#include "KROILFSettingSource.h"

class KROSettingRepository;

class KROLFSystemSettingSource final : public KROILFSettingSource {
 public:
  const char* GetEnvironment(const char* name) override;
  bool ReadText(const char* key, KROUnicodeString& value) override;
  bool ReadUnsigned(const char* key, unsigned int& value) override;
  std::string WhyNotRead(const char* variable, const char* key) override;

 private:
  // Null when the repository cannot be used.
  KROSettingRepository* _Repository();

  bool _opened = false;
  KROSettingRepository* _repository = nullptr;  // owned by the framework, never freed
  std::string _problem;                         // why the repository cannot be used
};
