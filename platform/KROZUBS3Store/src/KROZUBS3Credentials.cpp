/*
 * Reads an S3 key pair from a file or from two environment variables. Load picks the reader by the
 * source's prefix, and both readers check the two keys with IsKey before they write anything to
 * the caller's struct. Failures are recorded with KROThreadError, mostly through Refuse, which
 * puts the source into the text. Load clears the struct at the start and again after a failure, so
 * a caller sees a full pair or none.
 */
#include "KROZUBS3Credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "KROErrnoResult.h"
#include "KROExceptionResult.h"
#include "KROFileDescriptor.h"
#include "KROThreadError.h"

namespace {
constexpr std::size_t kMaxKey = 256;

// Bytes from 0x80 up fail whether char is signed or not: they compare either as negative, below
// the space, or as above '~'. A carriage return fails too, so a key file with CRLF line ends is
// refused.
bool IsKey(std::string_view key) {
  if (key.empty() || key.size() > kMaxKey) return false;
  for (const char c : key) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

bool IsVariableName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

HRESULT Refuse(HRESULT hr, std::string_view source, const std::string& why) {
  return KROThreadError::Set(hr,
                             KROUnicodeString("S3 keys from " + std::string(source) + ": " + why));
}

HRESULT FromEnvironment(std::string_view source, std::string_view name,
                        KROZUBS3Credentials& credentials) {
  const std::string access = std::string(name) + "_ACCESS_KEY",
                    secret = std::string(name) + "_SECRET_KEY";
  const char* accessValue = std::getenv(access.c_str());
  const char* secretValue = std::getenv(secret.c_str());
  if (accessValue == nullptr || secretValue == nullptr) {
    return Refuse(STG_E_FILENOTFOUND, source, "set " + access + " and " + secret);
  }
  if (!IsKey(accessValue) || !IsKey(secretValue)) {
    return Refuse(E_INVALIDARG, source, access + " or " + secret + " is not a key");
  }
  credentials.accessKey = accessValue;
  credentials.secretKey = secretValue;
  return S_OK;
}

HRESULT FromFile(std::string_view source, const std::string& path,
                 KROZUBS3Credentials& credentials) {
  if (path.empty() || path.front() != '/') {
    return KROThreadError::Set(
        E_INVALIDARG, KROUnicodeString("S3 keys: a key file must be named by an absolute path"));
  }
  KROFileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!file.IsOpen()) {
    const int error = errno;
    return Refuse(error == ELOOP ? E_INVALIDARG : KROResultFromErrno(error), source,
                  error == ELOOP ? "the file is a symbolic link" : std::strerror(error));
  }
  // Looking at the open descriptor and not at the path ties these checks to the very file that is
  // read below.
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) {
    const int error = errno;
    return Refuse(KROResultFromErrno(error), source, std::strerror(error));
  }
  if (!S_ISREG(status.st_mode)) return Refuse(E_INVALIDARG, source, "not a regular file");
  // Any bit for group or others refuses the file: 0640 & 077 is 040, while 0600 and 0400 give 0.
  if ((status.st_mode & 077) != 0 || status.st_uid != ::geteuid()) {
    return Refuse(E_INVALIDARG, source,
                  "others may read or write the file (it must be the server user's, chmod 600)");
  }
  // The longest valid file has 256 + 1 + 256 + 1 = 514 bytes, so filling this buffer of 516 proves
  // the file too long.
  std::string text(2 * kMaxKey + 4, '\0');
  std::size_t length = 0;
  for (;;) {
    std::size_t got = 0;
    const HRESULT hr = file.Read(text.data() + length, text.size() - length, &got);
    if (FAILED(hr)) return Refuse(hr, source, "the file cannot be read");
    if (got == 0) break;
    length += got;
    // Has to come before the next Read, which would otherwise be given a size of 0 and could take
    // that for the end.
    if (length == text.size()) return Refuse(E_INVALIDARG, source, "the file is too long");
  }
  text.resize(length);
  // One final newline is dropped. A second one, or a third line, stays in secret and fails IsKey,
  // as does the empty secret of a one-line file.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t newline = text.find('\n');
  const std::string access = text.substr(0, newline);
  const std::string secret =
      newline == std::string::npos ? std::string() : text.substr(newline + 1);
  if (!IsKey(access) || !IsKey(secret)) {
    return Refuse(E_INVALIDARG, source, "the file must hold two lines: access key, secret key");
  }
  credentials.accessKey = access;
  credentials.secretKey = secret;
  return S_OK;
}
}  // namespace

HRESULT KROZUBS3Credentials::Load(std::string_view source, KROZUBS3Credentials& credentials) {
  credentials = KROZUBS3Credentials();
  const HRESULT hr = KROGuard([&]() -> HRESULT {
    if (source.rfind("file:", 0) == 0) {
      return FromFile(source, std::string(source.substr(5)), credentials);
    }
    if (source.rfind("env:", 0) == 0 && IsVariableName(source.substr(4))) {
      return FromEnvironment(source, source.substr(4), credentials);
    }
    // Never echoed: text of another form could be the keys themselves.
    return KROThreadError::Set(E_INVALIDARG, KROUnicodeString("S3 keys: the key source is neither "
                                                              "\"file:/PATH\" nor \"env:NAME\""));
  });
  // Needed when copying secretKey runs out of memory after accessKey has already been set.
  if (FAILED(hr)) credentials = KROZUBS3Credentials();
  return hr;
}
