// Archives that tests build with libzip carry the store's record of each entry in its
// comment, as the file-server client's archives do, so that the module's extraction
// accepts them.
#pragma once

#include <openssl/evp.h>
#include <zip.h>

#include <array>
#include <cstdint>
#include <string>

#include "KROZUBArchiveEntryRecord.h"

namespace kro_test {

// The record of content: its size and MD5 (checkMd5 false leaves the MD5 out, as a
// checkout without checksum control does).
inline std::string RecordOf(const std::string& content, bool checkMd5 = true) {
  std::array<std::uint8_t, 16> digest{};
  unsigned int length = 0;
  EVP_Digest(content.data(), content.size(), digest.data(), &length, EVP_md5(), nullptr);
  KROZUBStreamInfo info;
  info.size = content.size();
  info.md5 = KROMD5(digest);
  return KROZUBArchiveEntryRecord::Comment(info, checkMd5);
}

// Gives entry index of archive the comment text; true when libzip took it.
inline bool SetComment(zip_t* archive, zip_int64_t index, const std::string& text) {
  return zip_file_set_comment(archive, static_cast<zip_uint64_t>(index), text.data(),
                              static_cast<zip_uint16_t>(text.size()), 0) == 0;
}

}  // namespace kro_test
