// KROILFSettingSource: where the large-file root settings come from. The reading rules
// (environment first, repository second) live in KROLFRootDirSettingsReader; this
// interface only answers single look-ups, so that the rules can be exercised against a
// double.
#pragma once

#include <string>

#include "KROUnicodeString.h"

class KROILFSettingSource {
 public:
  virtual ~KROILFSettingSource() = default;

  // The value of the environment variable, or null when it is not set (an empty value
  // is returned as ""). The text stays valid until the next call on this source.
  virtual const char* GetEnvironment(const char* name) = 0;
  // The text under key in the settings repository "LargeFile"; false, value untouched,
  // when the key cannot be read as one text value.
  virtual bool ReadText(const char* key, KROUnicodeString& value) = 0;
  // The unsigned number under key; false, value untouched, when the key cannot be read
  // as exactly one unsigned value.
  virtual bool ReadUnsigned(const char* key, unsigned int& value) = 0;
  // Why a value read neither from the environment variable nor from the repository key
  // is missing, for the error log: the repository's own problem when it cannot be used
  // (naming the file, the key or position, and what is expected), else which variable
  // and which key (with its trailing blank) of which file were looked at.
  virtual std::string WhyNotRead(const char* variable, const char* key) = 0;
};
