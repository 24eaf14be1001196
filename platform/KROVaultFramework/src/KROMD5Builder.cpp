/*
 * Computes an MD5 with OpenSSL, from successive Update calls or from a whole open file. _state
 * holds the first failure, from the constructor on, and later calls return it without touching the
 * context. Finish succeeds at most once, since it leaves the builder in a failed state.
 */
#include "KROMD5Builder.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "KROErrnoResult.h"

namespace {
constexpr std::size_t kChunk = 256 * 1024;
}  // namespace

KROMD5Builder::KROMD5Builder() : _context(EVP_MD_CTX_new()), _state(S_OK) {
  if (_context == nullptr) {
    _state = E_OUTOFMEMORY;
  } else if (EVP_DigestInit_ex(_context, EVP_md5(), nullptr) != 1) {
    _state = E_FAIL;
  }
}

KROMD5Builder::~KROMD5Builder() { EVP_MD_CTX_free(_context); }

HRESULT KROMD5Builder::Update(const void* data, std::size_t size) {
  if (FAILED(_state)) return _state;
  // An empty update succeeds without reaching OpenSSL, so data is not used when size is 0.
  if (size != 0 && EVP_DigestUpdate(_context, data, size) != 1) _state = E_FAIL;
  return _state;
}

HRESULT KROMD5Builder::Finish(KROMD5& digest) {
  if (FAILED(_state)) return _state;
  std::array<std::uint8_t, 16> bytes{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(_context, bytes.data(), &length) != 1 || length != bytes.size()) {
    _state = E_FAIL;
    return _state;
  }
  _state = E_FAIL;  // the context is spent
  digest = KROMD5(bytes);
  return S_OK;
}

HRESULT KROMD5Builder::Digest(int fd, KROMD5& digest) {
  auto buffer = std::make_unique<char[]>(kChunk);
  KROMD5Builder md5;
  off_t offset = 0;
  for (;;) {
    // pread takes its own offset, so the file is hashed from its start wherever the descriptor
    // stands, and that position does not move.
    const ssize_t got = ::pread(fd, buffer.get(), kChunk, offset);
    if (got < 0) {
      // A signal interrupted the read before any data came; the same offset is read again.
      if (errno == EINTR) continue;
      return KROResultFromErrno(errno);
    }
    if (got == 0) break;
    const HRESULT hr = md5.Update(buffer.get(), static_cast<std::size_t>(got));
    if (FAILED(hr)) return hr;
    offset += got;
  }
  return md5.Finish(digest);
}
