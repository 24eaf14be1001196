// The owned file descriptor: bytes written whole and read back, ownership that moves or is
// released, and errno's codes for a descriptor that cannot do what is asked.
#include "KROFileDescriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "KROTestSupport.h"

namespace {

TEST(KROFileDescriptorTest, WritesReadsAndHandsOwnershipOn) {
  kro_test::TempDir dir;
  const std::string path = dir.str() + "/f";
  KROFileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.WriteAll("abc", 3), S_OK);
  EXPECT_EQ(file.Sync(), S_OK);
  ASSERT_EQ(::lseek(file.Get(), 0, SEEK_SET), 0);

  KROFileDescriptor moved(std::move(file));
  EXPECT_FALSE(file.IsOpen());
  char buffer[8] = {};
  std::size_t read = 0;
  EXPECT_EQ(moved.Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(std::string(buffer, read), "abc");
  EXPECT_EQ(moved.Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 0u);

  const int fd = moved.Release();
  EXPECT_FALSE(moved.IsOpen());
  EXPECT_EQ(moved.Close(), S_OK);  // nothing left to close
  EXPECT_EQ(::close(fd), 0);       // still open: Release handed it back
}

TEST(KROFileDescriptorTest, FailuresComeBackAsErrnoCodes) {
  kro_test::TempDir dir;
  const std::string path = dir.str() + "/f";
  KROFileDescriptor readOnly(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(readOnly.IsOpen());
  EXPECT_TRUE(FAILED(readOnly.WriteAll("x", 1)));
  KROFileDescriptor none;
  std::size_t read = 1;
  char c = 0;
  EXPECT_TRUE(FAILED(none.Read(&c, 1, &read)));
  EXPECT_EQ(read, 0u);
}

}  // namespace
