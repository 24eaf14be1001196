/*
 * Builds vault URLs from file names and derives file names from vault URLs. NewUrl packs a random
 * identifier, a format and the quoted name into the body, and LocalName takes the name out again
 * if NameProblem finds nothing wrong with it. Otherwise LocalName builds a name from the
 * identifier and the format, letting in plain words only, so no folder separator from a URL
 * reaches the result.
 */
#include "VvsVaultNames.h"

#include <cctype>
#include <cstring>

#include "KROHex.h"
#include "KROPLMxVVSUtility.h"
#include "KROUuid.h"

namespace {

std::string FormatOf(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  // "a.TXT" gives "txt", while "README", ".profile" and "a." have no usable extension and give
  // "bin".
  if (dot == std::string::npos || dot == 0 || dot + 1 == fileName.size()) return "bin";
  std::string format = fileName.substr(dot + 1);
  if (format.size() > 16) return "bin";
  for (char& c : format) {
    // The cast is needed because isalnum and tolower are undefined for negative values other than
    // EOF.
    if (!std::isalnum(static_cast<unsigned char>(c))) return "bin";
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return format;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    // Doubling keeps a quote in the name from ending the token: it's becomes 'it''s'.
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

bool IsPlainWord(const std::string& word) {
  if (word.empty()) return false;
  for (unsigned char c : word) {
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace

KROVVSUrl VvsVaultNames::NewUrl(const std::string& fileName) {
  const KROUuid uuid = KROUuid::Generate();
  const std::string identifier =
      KROHex::Encode(uuid.Bytes().data(), uuid.Bytes().size(), KROHexCase::Upper);
  // For "a.TXT" the part after the identifier is SDv1(txt,'a.TXT',1,1,'vvs','main').
  const std::string body = "(" + identifier + ")SDv1(" + FormatOf(fileName) + "," +
                           Quoted(fileName) + ",1,1,'vvs','main')";
  return KROVVSUrl("zub", "", KROUnicodeString(body));
}

bool VvsVaultNames::IsVaultUrl(const KROVVSUrl& url) {
  const char* protocol = url.GetProtocol().ConvertToChar();
  const std::string& body = url.GetBody().str();
  if (std::strcmp(protocol, "largefile") == 0) return body.find("LFInfo(") != std::string::npos;
  if (std::strcmp(protocol, "zub") != 0 && std::strcmp(protocol, "plmx") != 0) return false;
  // "(<identifier>)<descriptor>": no store could hold a stream under anything else.
  const std::size_t close = body.find(')');
  // close > 1 refuses an empty identifier, as in "()x", and the last test refuses a body that ends
  // at the parenthesis, as in "(A1)".
  return !body.empty() && body[0] == '(' && close != std::string::npos && close > 1 &&
         close + 1 < body.size();
}

std::string VvsVaultNames::LocalName(const KROVVSUrl& url) {
  KROUnicodeString text;
  url.ConvertToString(text);
  const int descriptor = text.SearchSubString("SDv1(");
  if (descriptor >= 0) {
    // The first comma after the descriptor's start ends the format, so the quoted name begins
    // right behind it.
    const int comma = text.SearchSubString(",", descriptor);
    KROUnicodeString name;
    if (comma >= 0 && ReadQuotedToken(text, comma + 1, &name) > 0 &&
        NameProblem(name.str()).empty())
      return name.str();
  }
  const std::string& body = url.GetBody().str();
  const std::size_t open = body.find('(');
  // If there is no "(", npos is passed on, and the identifier comes out empty.
  const std::size_t close = open == std::string::npos ? open : body.find(')', open);
  std::string identifier =
      close == std::string::npos ? "" : body.substr(open + 1, close - open - 1);
  // The identifier becomes part of a file name, so anything but letters, digits, "-" and "_" is
  // replaced as a whole by "stream".
  if (!IsPlainWord(identifier)) identifier = "stream";
  KROVVSUrl copy = url;
  KROUnicodeString format;
  if (FAILED(KROPLMxVVSUtility::GetFormatInfoFromVVSURL(copy, format)) ||
      !IsPlainWord(format.str()))
    return identifier;
  return identifier + "." + format.str();
}

std::string VvsVaultNames::NameProblem(const std::string& fileName) {
  // Tested before the leading dot, so that "." and ".." are not described as hidden files.
  if (fileName.empty() || fileName == "." || fileName == "..") return "not a file name";
  if (fileName.size() > 255) return "a name longer than 255 bytes";
  if (fileName[0] == '.') return "a hidden file's name";
  // Read as unsigned, so bytes from 0x80 up, as in UTF-8 names, are not taken for control
  // characters.
  for (unsigned char c : fileName) {
    if (c < 0x20 || c == 0x7F) return "a name with a control character";
    if (c == '/') return "a name with a \"/\"";
    if (c == '\\') return "a name with a backslash";
  }
  return "";
}
