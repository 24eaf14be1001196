/*
 * Reads and writes the small JSON record that spares a reader the digest of a whole stream file.
 * Write stores size and digest together with the identity of the file, and Read accepts them only
 * when that identity equals the one the caller passes in. Read answers every failure with false,
 * which a caller can meet by computing the digest anew.
 */
#include "KROZUBLocalStreamMeta.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>

#include "KROZUBStoreFiles.h"

namespace {
// A record is a few dozen bytes; anything much larger is not one of ours.
constexpr std::streamsize kMaxRecord = 4096;
}  // namespace

KROZUBLocalFileIdentity KROZUBLocalFileIdentity::Of(const struct stat& status) {
  KROZUBLocalFileIdentity identity;
  identity.inode = static_cast<std::uint64_t>(status.st_ino);
  identity.size = static_cast<std::uint64_t>(status.st_size);
  // Seconds are widened before the multiplication: 1700000000 s and 5 ns give 1700000000000000005,
  // which fits in 64 bits.
  identity.mtimeNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000LL +
                     static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  return identity;
}

bool KROZUBLocalStreamMeta::Read(const std::string& path, const KROZUBLocalFileIdentity& identity,
                                 KROZUBStreamInfo& info) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text(static_cast<std::size_t>(kMaxRecord), '\0');
    in.read(text.data(), kMaxRecord);
    text.resize(static_cast<std::size_t>(in.gcount()));
    const nlohmann::json record = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, text that does not parse gives a discarded value, which is no object.
    if (!record.is_object()) return false;
    const auto size = record.find("size");
    const auto md5 = record.find("md5");
    const auto inode = record.find("inode");
    const auto mtime = record.find("mtimeNs");
    // Types are checked before get, which would otherwise convert or throw. mtimeNs can be
    // negative, for times before 1970, so any integer is accepted there.
    if (size == record.end() || !size->is_number_unsigned() || md5 == record.end() ||
        !md5->is_string() || inode == record.end() || !inode->is_number_unsigned() ||
        mtime == record.end() || !mtime->is_number_integer()) {
      return false;
    }
    KROZUBLocalFileIdentity recorded;
    recorded.inode = inode->get<std::uint64_t>();
    recorded.size = size->get<std::uint64_t>();
    recorded.mtimeNs = mtime->get<std::int64_t>();
    KROMD5 digest;
    if (!(recorded == identity) || !KROZUBStoreFiles::FromHex(md5->get<std::string>(), digest)) {
      return false;
    }
    info.size = recorded.size;
    info.md5 = digest;
    return true;
  } catch (...) {
    return false;  // an unreadable record only costs a recomputation
  }
}

HRESULT KROZUBLocalStreamMeta::Write(const std::string& directory, const std::string& path,
                                     const KROZUBLocalFileIdentity& identity,
                                     const KROZUBStreamInfo& info) {
  try {
    // info.size has to equal identity.size: Read compares the recorded size with that of the file,
    // so another value would make the record useless.
    const nlohmann::json record = {{"size", info.size},
                                   {"md5", KROZUBStoreFiles::ToHex(info.md5)},
                                   {"inode", identity.inode},
                                   {"mtimeNs", identity.mtimeNs}};
    const std::string text = record.dump();
    KROZUBFileDescriptor file;
    std::string temporary;
    // Made in the record's own directory so that the rename stays within one file system.
    HRESULT hr = KROZUBStoreFiles::CreateTemporary(directory, file, temporary);
    if (FAILED(hr)) return hr;
    hr = file.WriteAll(text.data(), text.size());
    if (SUCCEEDED(hr)) hr = file.Close();
    if (SUCCEEDED(hr)) hr = KROZUBStoreFiles::RenameTemporary(temporary, path);
    if (FAILED(hr)) KROZUBStoreFiles::RemoveTemporary(temporary);
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
