// Helpers for the checkout tests: a local store filled through a connection, tickets,
// and reading zip archives back with libzip.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KROTestSupport.h"
#include "KROZUBClientErrors.h"
#include "KROZUBStoreConnections.h"
#include "KROZUBStoreTestSupport.h"
#include "KROZUBTicket.h"

namespace kro_checkout_test {

namespace fs = std::filesystem;

constexpr const char* kStoreName = "CheckoutStore";
constexpr const char* kSecret = "checkout-test-secret-0123456789abcdef";
constexpr std::size_t kChunk = 1024 * 1024;

// A local store under a temporary folder, with its secret in the environment.
class StoreFixture {
 public:
  StoreFixture() : _secret(("KRO_STORE_SECRET_" + std::string(kStoreName)).c_str(), kSecret) {
    storeDir = _dir.path() / "store";
    actionUrl = _isolated.Configure(kStoreName, storeDir);
    connection =
        "checkout-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  const fs::path& Root() const { return _dir.path(); }

  KROUnicodeString Ticket(const std::vector<KROUnicodeString>& names,
                          KROZUBOperation operation = KROZUBOperation::Checkout,
                          const std::string& secret = kSecret,
                          std::int64_t expiresAt = std::time(nullptr) + 3600) const {
    return KROZUBTicket::Issue(kStoreName, secret, actionUrl, operation, names, expiresAt);
  }

  // Stores bytes under name through a connection's check-in path, in chunks.
  void Put(const std::string& name, const std::string& bytes) const {
    std::unique_ptr<KROZUBStoreConnection> store;
    ASSERT_HR(S_OK, KROZUBStoreConnections::Open(
                        {actionUrl, Ticket({name}, KROZUBOperation::Checkin), {}}, store));
    std::unique_ptr<KROZUBStreamWriter> writer;
    const KROMD5 md5 = kro_store_test::Md5Of(bytes);
    ASSERT_HR(S_OK,
              store->BeginPut({name, bytes.size(), md5, KROZUBTransferEncoding::Identity}, writer));
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
      ASSERT_HR(S_OK, writer->Write(bytes.data() + at, std::min(kChunk, bytes.size() - at)));
    }
    KROZUBStreamInfo info;
    info.size = bytes.size();
    info.md5 = md5;
    ASSERT_HR(S_OK, writer->Commit(info));
  }

  // Changes one byte of a stored stream on disk behind the store's back, keeping its
  // size and modification time: what a failing disk or a stray writer does.
  // Flips the first byte of a stored stream; touched, its file also gets a new time, as
  // any program that writes it in place gives it.
  void Corrupt(const std::string& name, bool touched = false) const {
    const fs::path path = storeDir / name;
    struct stat before {};
    ASSERT_EQ(0, ::stat(path.c_str(), &before));
    {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekg(0);
      const char first = static_cast<char>(file.get());
      file.seekp(0);
      file.put(static_cast<char>(first ^ 0x5A));
    }
    if (touched) {
      const struct timespec later[2] = {{before.st_mtim.tv_sec + 3600, 0},
                                        {before.st_mtim.tv_sec + 3600, 0}};
      ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), later, 0));
    } else {
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
    }
  }

  std::string LastError() const {
    KROUnicodeString message;
    KROZUBClientErrors::getLastErrorMsg(connection, message);
    return message.str();
  }

  fs::path storeDir;
  std::string actionUrl;
  KROUnicodeString connection;

 private:
  kro_store_test::IsolatedStores _isolated;
  kro_test::TempDir _dir;
  kro_test::ScopedEnv _secret;
};

// The entries of a zip archive, name to bytes, in archive order.
inline std::vector<std::pair<std::string, std::string>> ReadArchive(const fs::path& path) {
  std::vector<std::pair<std::string, std::string>> entries;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  EXPECT_NE(nullptr, archive) << "cannot open " << path << ": zip error " << error;
  if (archive == nullptr) return entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    EXPECT_NE(nullptr, file);
    std::string bytes;
    char buffer[65536];
    zip_int64_t got = 0;
    while (file != nullptr && (got = zip_fread(file, buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(0, got) << "reading entry " << name;
    if (file != nullptr) zip_fclose(file);
    entries.emplace_back(name ? name : "", std::move(bytes));
  }
  zip_close(archive);
  return entries;
}

}  // namespace kro_checkout_test
