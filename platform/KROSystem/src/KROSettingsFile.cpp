/*
 * Reads a small JSON settings file and checks an object's keys and values against a list given by
 * the caller. Read opens, bounds and parses the file; Check then walks the object and stops at the
 * first entry that does not fit. Both explain a refusal in a text that names the place. ToNumber
 * holds the one rule for what counts as a whole number, and Check uses it before comparing with a
 * key's range.
 */
#include "KROSettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KROExceptionResult.h"
#include "KROFileDescriptor.h"

namespace {
// 1048576 bytes. Read makes room for one more, to tell a file exactly at the limit from a longer
// one.
constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr std::size_t kMaxDetail = 200;  // of a parser's own words

// The parser's words without the text it last read: that may be part of a secret.
std::string ParserWords(const std::string& what) {
  std::string words = what;
  if (const auto tag = words.find("] ");
      words.rfind("[json.exception.", 0) == 0 && tag != std::string::npos) {
    words.erase(0, tag + 2);
  }
  if (words.rfind("parse error at ", 0) == 0) words.erase(0, std::strlen("parse error at "));
  if (const auto read = words.find("; last read: '"); read != std::string::npos) {
    // What follows the token is "; expected ..." when the parser said what it expected.
    const auto expected = words.rfind("'; expected ");
    // The last match is taken because the token itself may hold the same characters. Adding 1
    // skips the token's closing quote, so the text resumes at "; expected". Without such a part,
    // the rest is dropped.
    words = words.substr(0, read) +
            (expected != std::string::npos && expected > read ? words.substr(expected + 1) : "");
  }
  if (words.size() > kMaxDetail) words = words.substr(0, kMaxDetail) + "...";
  return words;
}

// Completes Check's "is not ..." message, so a new kind needs words here as well as a test in
// HasKind.
const char* KindWords(const KROSettingsFile::Key& key) {
  switch (key.kind) {
    case KROSettingsFile::Kind::kText: return "a text";
    case KROSettingsFile::Kind::kNonEmptyText: return "a text that is not empty";
    case KROSettingsFile::Kind::kNumber: return "a whole number";
    case KROSettingsFile::Kind::kDecimal: return "a number";
    case KROSettingsFile::Kind::kSwitch: return "true or false (or 1 or 0)";
    case KROSettingsFile::Kind::kArray: return "an array";
    case KROSettingsFile::Kind::kObject: return "an object";
  }
  return "a value";
}

bool HasKind(const nlohmann::json& value, KROSettingsFile::Kind kind) {
  switch (kind) {
    case KROSettingsFile::Kind::kText: return value.is_string();
    case KROSettingsFile::Kind::kNonEmptyText:
      return value.is_string() && !value.get_ref<const std::string&>().empty();
    // A text passes here whatever it holds; Check refuses it afterwards if ToNumber cannot read
    // it.
    case KROSettingsFile::Kind::kNumber: return value.is_number_integer() || value.is_string();
    case KROSettingsFile::Kind::kDecimal: return value.is_number();
    case KROSettingsFile::Kind::kSwitch:
      return value.is_boolean() || value.is_string() || value.is_number_integer();
    case KROSettingsFile::Kind::kArray: return value.is_array();
    case KROSettingsFile::Kind::kObject: return value.is_object();
  }
  return false;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string KnownKeys(std::initializer_list<KROSettingsFile::Key> keys) {
  std::string text;
  for (const KROSettingsFile::Key& key : keys)
    text += (text.empty() ? "" : ", ") + KROSettingsFile::Quoted(key.name);
  return text;
}
}  // namespace

// Writes the text as a JSON string, so quotes and control characters come out escaped. The replace
// handler matters for bytes that are not valid UTF-8: with the default one, dump would throw on
// them.
std::string KROSettingsFile::Quoted(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string KROSettingsFile::Problem(const std::string& where, std::string_view key,
                                     const std::string& what) {
  return where + ": " + Quoted(key) + " " + what;
}

// On false, value is left as it was.
bool KROSettingsFile::ToNumber(const nlohmann::json& item, std::uint64_t& value) {
  if (item.is_number_unsigned()) {
    value = item.get<std::uint64_t>();
    return true;
  }
  // The parser stores non-negative integers as unsigned, so what arrives here is negative or was
  // set from a signed integer in code.
  if (item.is_number_integer()) {
    const auto signedValue = item.get<std::int64_t>();
    if (signedValue < 0) return false;
    value = static_cast<std::uint64_t>(signedValue);
    return true;
  }
  if (!item.is_string()) return false;
  const std::string& text = item.get_ref<const std::string&>();
  // The largest 64-bit value has 20 digits. Longer texts are refused even if leading zeros make up
  // the length.
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap unnoticed. With v =
    // 1844674407370955161, a digit 5 gives exactly the maximum and passes; for a 6 the quotient is
    // one lower, so it is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;  // 20 digits can exceed 2^64 - 1
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

// Answers S_OK with the parsed object, S_FALSE with an emptied content when the file does not
// exist, and otherwise a failure that leaves content as it was.
HRESULT KROSettingsFile::Read(const std::string& path, Content& content, std::string& problem) {
  try {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the check
    // for a regular file then refuses. O_CLOEXEC keeps the descriptor out of programs started by
    // exec.
    KROFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.IsOpen()) {
      // Other errors, such as a missing permission, are failures, so an unreadable file is not
      // taken for an absent one.
      if (errno == ENOENT) {
        content = Content();
        return S_FALSE;
      }
      problem = path + ": cannot be read (" + std::strerror(errno) + ")";
      return E_FAIL;
    }
    struct stat status {};
    // Asks about the open descriptor, not the path, so the answer concerns the very file that is
    // read below.
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
      problem = path + ": not a regular file";
      return E_FAIL;
    }
    // Spares reading a file already known to be too large. It may still grow after this, so the
    // bytes actually read are counted again below.
    if (static_cast<std::uint64_t>(status.st_size) > kMaxFileBytes) {
      problem = path + ": larger than 1 MiB; a settings file is a small JSON object";
      return E_FAIL;
    }
    std::string bytes(kMaxFileBytes + 1, '\0');
    std::size_t length = 0;
    // A read may deliver less than asked for, so this goes on until the end of the file or a full
    // buffer.
    while (length < bytes.size()) {
      const ssize_t got = ::read(file.Get(), bytes.data() + length, bytes.size() - length);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        problem = path + ": cannot be read (" + std::strerror(errno) + ")";
        return E_FAIL;
      }
      if (got == 0) break;
      length += static_cast<std::size_t>(got);
    }
    if (length > kMaxFileBytes) {
      problem = path + ": larger than 1 MiB; a settings file is a small JSON object";
      return E_FAIL;
    }
    bytes.resize(length);
    Content read;
    try {
      read.object = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::parse_error& error) {
      problem = path + ": " + ParserWords(error.what());
      return E_FAIL;
    } catch (const nlohmann::json::exception&) {
      // The parser reports a number such as 1e999 as out_of_range, which is not a parse_error.
      problem = path + ": holds a number too large to read";
      return E_FAIL;
    }
    if (!read.object.is_object()) {
      problem = path + ": not a JSON object; expected {...} holding the settings";
      return E_FAIL;
    }
    read.exists = true;
    // Keeps the permission, set-id and sticky bits and drops the file type.
    read.mode = static_cast<unsigned int>(status.st_mode & 07777);
    content = std::move(read);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

// Keys listed by the caller but absent from the object are not reported; a caller that requires
// one must look for it. On success problem is not changed.
bool KROSettingsFile::Check(const nlohmann::json& object, std::initializer_list<Key> keys,
                            const std::string& where, std::string& problem) {
  try {
    if (!object.is_object()) {
      problem = where + ": not an object; expected {...}";
      return false;
    }
    for (const auto& [name, value] : object.items()) {
      const Key* known = nullptr;
      for (const Key& key : keys) {
        // Without a break, the last of several equal names in the list decides.
        if (key.name == name) known = &key;
      }
      if (known == nullptr) {
        // Keys that end in a blank are easily written without it.
        for (const Key& key : keys) {
          // If the list holds "name " and the file "name", the message points at that one key
          // instead of listing them all.
          if (TrimBlanks(key.name) == TrimBlanks(name)) {
            problem = where + ": unknown key " + Quoted(name) + "; expected " + Quoted(key.name) +
                      " (keys are matched exactly, blanks included)";
            return false;
          }
        }
        problem = where + ": unknown key " + Quoted(name) + "; expected " +
                  (keys.size() == 1 ? "only " : "one of ") + KnownKeys(keys) +
                  " (keys are matched exactly)";
        return false;
      }
      if (!HasKind(value, known->kind)) {
        problem = Problem(where, name, std::string("is not ") + KindWords(*known));
        return false;
      }
      if (known->kind == Kind::kDecimal) {
        const double number = value.get<double>();
        // Written as a negated range test so that NaN, for which comparisons are false, is refused
        // too.
        if (!(number >= static_cast<double>(known->min) &&
              number <= static_cast<double>(known->max))) {
          problem = Problem(where, name,
                            "is " + value.dump().substr(0, 40) + "; expected a number from " +
                                std::to_string(known->min) + " to " + std::to_string(known->max));
          return false;
        }
        // The whole-number test below would refuse a value such as 1.5.
        continue;
      }
      if (known->kind != Kind::kNumber) continue;
      std::uint64_t number = 0;
      const bool read = ToNumber(value, number);
      // With a range of 1 to 10, both "12" and -1 end here: the first is read but too large, the
      // second is refused by ToNumber.
      if (!read || number < known->min || number > known->max) {
        const std::string shown =
            value.is_string() ? Quoted(value.get_ref<const std::string&>()) : value.dump();
        problem = Problem(where, name,
                          "is " + shown.substr(0, 40) + "; expected a whole number from " +
                              std::to_string(known->min) + " to " + std::to_string(known->max));
        return false;
      }
    }
    return true;
  } catch (const std::exception&) {
    problem = where + ": cannot be checked";
    return false;
  }
}
