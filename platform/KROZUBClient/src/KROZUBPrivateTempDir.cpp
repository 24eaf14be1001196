#include "KROZUBPrivateTempDir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "KROZUBStoreFiles.h"

KROZUBPrivateTempDir::~KROZUBPrivateTempDir() {
  if (_path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(_path, ignored);
}

HRESULT KROZUBPrivateTempDir::Create(std::string& error) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base && *base) ? base : "/tmp";
  pattern += "/kro-zub-checkout-XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  // mkdtemp makes a fresh folder with mode 0700.
  if (::mkdtemp(text.data()) == nullptr) {
    const int e = errno;
    error = "cannot create a private temporary folder from " + pattern + ": " + std::strerror(e);
    return KROZUBStoreFiles::FromErrno(e);
  }
  _path = text.data();
  return S_OK;
}
