// KROMD5Builder: an MD5 computed while bytes pass in pieces (OpenSSL's EVP), so that no
// stream is read a second time, nor held whole, to learn its digest. Not thread-safe; one
// per digest. The builder owns its digest context.
#pragma once

#include <cstddef>

#include "KROMD5.h"
#include "KROTypes.h"
#include "KROVaultFramework_export.h"

struct evp_md_ctx_st;

class KROVAULTFRAMEWORK_EXPORT KROMD5Builder {
 public:
  KROMD5Builder();
  ~KROMD5Builder();
  KROMD5Builder(const KROMD5Builder&) = delete;
  KROMD5Builder& operator=(const KROMD5Builder&) = delete;

  // E_OUTOFMEMORY when no digest context could be made, E_FAIL when the crypto library
  // refuses; every later call then fails the same way.
  HRESULT Update(const void* data, std::size_t size);
  // The digest of everything passed to Update; call once.
  HRESULT Finish(KROMD5& digest);

  // The MD5 of the content of the file open as fd, from its start (read with pread, so
  // fd's offset is unchanged), in chunks. A read failure as KROResultFromErrno's code.
  static HRESULT Digest(int fd, KROMD5& digest);

 private:
  evp_md_ctx_st* _context;
  HRESULT _state;
};
