// VvsQuotedName: names in the text output, quoted so each stays one field of one line.
//
// A name that holds a control character, a double quote or a backslash, or that starts
// with a double quote, is written C-style in double quotes, as git writes such paths:
// \a \b \t \n \v \f \r \" \\ and three octal digits for the other control characters.
// Other bytes (UTF-8 included) are written as they are. Lists read back (--from) take
// a line that starts with a double quote in that form. Stateless; thread-safe.
#pragma once

#include <string>

class VvsQuotedName {
 public:
  // The name as the text output shows it: itself, or quoted when it has to be.
  static std::string Quote(const std::string& name);
  // The name a quoted text stands for: false when text does not start with '"' (it is
  // the name itself) or is not a whole quoted name (no closing quote, bytes after it, an
  // unknown escape, or an octal escape above \377).
  static bool Unquote(const std::string& text, std::string& name);
};
