// The one copy routine: every move it falls back to gives the same bytes, and a target it
// cannot write fails with the system's code and words instead of a short copy.
#include "KROFileContentCopy.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "KROFileDescriptor.h"
#include "KROTestSupport.h"

namespace {

// Gives 300000 bytes that cycle through a to z, so a block that is lost, repeated or out of place
// changes the comparison unless it is shifted by a multiple of 26.
std::string Bytes() {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>('a' + i % 26);
  return bytes;
}

TEST(KROFileContentCopyTest, EachMoveCopiesEveryByte) {
  struct Case {
    const char* name;
    int targetFlags;
    bool streamed;  // copy_file_range refuses an appending target: the bytes are streamed
  };
  const std::string bytes = Bytes();
  for (const Case& c : {Case{"kernel", 0, false}, Case{"streamed", O_APPEND, true}}) {
    SCOPED_TRACE(c.name);
    kro_test::TempDir dir;
    const std::string source = dir.str() + "/in";
    KROFileDescriptor write(::open(source.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_HR(S_OK, write.WriteAll(bytes.data(), bytes.size()));
    ASSERT_HR(S_OK, write.Close());
    KROFileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    const std::string target = dir.str() + "/out";
    KROFileDescriptor out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | c.targetFlags, 0600));
    // Starts at a value other than StreamedCopy, so the streamed row passes only when Fill reports
    // the move it used.
    KROFileContentCopy::Move used = KROFileContentCopy::Move::Clone;
    std::uint64_t copied = 0;
    ASSERT_HR(S_OK, KROFileContentCopy::Fill(in, out, used, copied));
    // The kernel row accepts any move except streaming, since which one works depends on the file
    // system under the temporary folder.
    EXPECT_EQ(c.streamed, used == KROFileContentCopy::Move::StreamedCopy)
        << KROFileContentCopy::NameOf(used);
    EXPECT_EQ(bytes.size(), copied);
    ASSERT_HR(S_OK, out.Close());
    EXPECT_EQ(bytes, kro_test::ReadFile(target));
  }
}

TEST(KROFileContentCopyTest, ATargetThatCannotBeWrittenFails) {
  kro_test::TempDir dir;
  const std::string source = dir.str() + "/in";
  KROFileDescriptor write(::open(source.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_HR(S_OK, write.WriteAll("abc", 3));
  KROFileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  // The descriptor has no write access, so the copy fails at its first write and the count stays
  // 0.
  KROFileDescriptor out(::open(source.c_str(), O_RDONLY | O_CLOEXEC));  // read-only
  KROFileContentCopy::Move used = KROFileContentCopy::Move::Clone;
  std::uint64_t copied = 0;
  std::string failure;
  EXPECT_HR(E_FAIL, KROFileContentCopy::Fill(in, out, used, copied, &failure));
  EXPECT_EQ(0u, copied);
  // Searching backwards from position 0 can match only at the very start, so 0 means the message
  // begins with this prefix. The system's words after it are not compared.
  EXPECT_EQ(0u, failure.rfind("the copy failed: ", 0)) << failure;
}

}  // namespace
