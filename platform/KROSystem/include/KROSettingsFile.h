// KROSettingsFile: how every settings file is read and checked, so that each reader says
// what is wrong in the same words.
//
// A settings file is one JSON object of at most 1 MiB. A problem is one line that names
// the file, then the place (a position, a key, an entry) and what is expected there:
//   /home/u/.config/kro/Stores.json: line 3, column 1: unexpected end of input; expected '}'
//   /home/u/.config/kro/Stores.json: unknown key "store"; expected one of "stores", ...
//   /home/u/.config/kro/Stores.json: stores[2] (Main): "kind" is "ordnary"; expected ...
// Unknown keys are refused, not ignored: a misspelt key would otherwise leave its setting
// at the default without a word. Problems quote keys and numbers, never a text value
// (it may be a secret), and escape control characters, so a problem is one printable line.
// Any bytes are handled: a file that does not parse is a problem, never a crash.
// Stateless; thread-safe.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "KROSystem_export.h"
#include "KROTypes.h"

class KROSYSTEM_EXPORT KROSettingsFile {
 public:
  KROSettingsFile() = delete;

  enum class Kind {
    kText,          // a JSON text
    kNonEmptyText,  // a JSON text of at least one character
    kNumber,        // a whole number in [min, max]: a JSON integer or a text of decimal digits
    kDecimal,       // a JSON number in [min, max], fractions allowed (durations in seconds)
    kSwitch,        // true or false, or a number or text whose meaning the reader checks
    kArray,
    kObject,
  };
  struct Key {
    std::string_view name;
    Kind kind;
    std::uint64_t min = 0;  // kNumber, kDecimal: the accepted range, both ends included
    std::uint64_t max = 0;
  };
  struct Content {
    nlohmann::json object = nlohmann::json::object();
    bool exists = false;
    unsigned int mode = 0;  // permission bits of the file read (st_mode & 07777)
  };

  // Reads the file at path. S_OK with content; S_FALSE when there is no such file
  // (content empty, exists false); E_FAIL with problem when it cannot be read, is not a
  // regular file, is larger than 1 MiB, does not parse or is not a JSON object;
  // E_OUTOFMEMORY. content is replaced on S_OK and S_FALSE, untouched on failure.
  static HRESULT Read(const std::string& path, Content& content, std::string& problem);

  // True when object is a JSON object that holds only keys named in keys, each of its
  // kind (and range). where names the object in the problem ("<file>", or
  // "<file>: stores[2] (Main)"). False with problem otherwise.
  static bool Check(const nlohmann::json& object, std::initializer_list<Key> keys,
                    const std::string& where, std::string& problem);

  // The value of a JSON integer, or of a text of 1 to 20 decimal digits, when it lies in
  // [0, 2^64 - 1]; false otherwise (a sign, a fraction, an overflow), value untouched.
  static bool ToNumber(const nlohmann::json& item, std::uint64_t& value);

  // "<where>: <quoted key> <what>": the form of every problem, for readers' own checks.
  static std::string Problem(const std::string& where, std::string_view key,
                             const std::string& what);
  // The text in double quotes, with control characters and quotes escaped as JSON does.
  static std::string Quoted(std::string_view text);
};
