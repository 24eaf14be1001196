// VvsMd5: an MD5 computed piece by piece (OpenSSL), for bytes that pass in chunks.
#pragma once

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

class VvsMd5 {
 public:
  VvsMd5();
  ~VvsMd5();
  VvsMd5(const VvsMd5&) = delete;
  VvsMd5& operator=(const VvsMd5&) = delete;

  // False once the digest has failed (no context, the library refused); it stays failed.
  bool Update(const void* data, std::size_t size);
  // The 32 lower-case hex digits of everything passed to Update, or false; call once.
  bool Finish(std::string& hex);

 private:
  evp_md_ctx_st* _context;
  bool _ok;
};
