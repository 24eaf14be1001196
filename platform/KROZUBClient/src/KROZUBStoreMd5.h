// KROZUBStoreMd5: the MD5 of a stored stream, computed while its bytes pass, so that the
// store never reads a stream a second time to learn its digest. Not thread-safe; one
// per stream.
#pragma once

#include <cstddef>

#include "KROMD5.h"
#include "KROTypes.h"

struct evp_md_ctx_st;

class KROZUBStoreMd5 {
 public:
  KROZUBStoreMd5();
  ~KROZUBStoreMd5();
  KROZUBStoreMd5(const KROZUBStoreMd5&) = delete;
  KROZUBStoreMd5& operator=(const KROZUBStoreMd5&) = delete;

  // E_OUTOFMEMORY when no digest context could be made, E_FAIL when the crypto library
  // refuses; every later call then fails the same way.
  HRESULT Update(const void* data, std::size_t size);
  // The digest of everything passed to Update; call once.
  HRESULT Finish(KROMD5& digest);

 private:
  evp_md_ctx_st* _context;
  HRESULT _state;
};
