// Settings repositories of the system framework.
//
// Each repository is one JSON object stored as <settings dir>/<name>.json. The settings
// directory is $KRO_SETTINGS_DIR, or $XDG_CONFIG_HOME/kro, or $HOME/.config/kro.
// Keys are matched exactly as written, blanks included. A repository that does not
// exist, or does not parse, is empty: every read from it fails. A file that cannot be
// read is treated the same way. Each reader checks the repository against the keys it
// knows (Check), so that a broken file or a misspelt key is reported, not ignored.
#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "KROSettingsFile.h"
#include "KROSystem_export.h"
#include "KROUnicodeString.h"

class KROSettingController;

class KROSYSTEM_EXPORT KROSettingRepository {
 public:
  // The repository of that name, read from its file at this call, so that changes made
  // since an earlier call are seen. The object lives until the process ends; thread-safe.
  // A null or empty name, or one holding "/", "\\" or "..", could reach a file outside the
  // settings directory: it gives an empty repository instead. version, accessMode and
  // controller are accepted for the host's interface and not used. Never null.
  static KROSettingRepository* GetRepository(const char* name, int version = 0, int accessMode = 1,
                                             KROSettingController* controller = nullptr);

  // The directory that holds the repositories.
  static std::string SettingsDirectory();

  // The file as read at the last GetRepository, checked against the keys its reader
  // knows (KROSettingsFile::Check). S_OK when it is valid; S_FALSE when there is no file
  // (or the name was refused); E_FAIL with problem (naming the file, the key or position,
  // and what is expected) when it cannot be read, does not parse, or holds an unknown
  // key or a value of the wrong kind or range. Reads are not changed by a check: the
  // reader decides to fail. Thread-safe.
  HRESULT Check(std::initializer_list<KROSettingsFile::Key> keys, std::string& problem) const;

  // Reads a text value. Returns 1 when the key holds a string (or a number, given in
  // decimal, or true or false), 0 when the key is missing or holds something else;
  // value untouched then.
  int ReadSetting(const char* key, KROUnicodeString& value) const;
  // Reads count unsigned values (count 1: a number, or a string of decimal digits;
  // count > 1: an array of them). Returns the number of values read, 0 on failure.
  // A negative number, a fraction, a value above the range of unsigned int, or an array
  // holding more than count entries is a failure. values is untouched on failure.
  // Both reads are thread-safe.
  int ReadSetting(const char* key, unsigned int* values, int count = 1) const;

  ~KROSettingRepository();

 private:
  explicit KROSettingRepository(std::string name);
  void Reload();

  struct Content;
  std::string _name;
  mutable std::mutex _mutex;
  std::unique_ptr<Content> _content;
};
