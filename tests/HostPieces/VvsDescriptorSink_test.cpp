// The sink of `vvs cat`: the stream's bytes go to a descriptor in order, and nothing
// that would need bytes taken back is accepted.
#include "VvsDescriptorSink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both ends of a pipe, closed with the object. Small writes only: nothing reads while
// the test writes, so everything must fit in the pipe.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(0, ::pipe2(_ends, O_CLOEXEC)) << std::strerror(errno); }
  ~Pipe() {
    CloseReader();
    if (_ends[1] >= 0) ::close(_ends[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int Writer() const { return _ends[1]; }
  void CloseReader() {
    if (_ends[0] >= 0) ::close(_ends[0]);
    _ends[0] = -1;
  }
  // Everything in the pipe so far.
  std::string Drain() {
    std::string bytes;
    ::fcntl(_ends[0], F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t got; (got = ::read(_ends[0], buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
  }

 private:
  int _ends[2] = {-1, -1};
};

// SIGPIPE ignored for the scope: a write to a pipe without reader then fails with EPIPE,
// as in vvs, where the signal is blocked.
class NoSigpipe {
 public:
  NoSigpipe() { _previous = ::signal(SIGPIPE, SIG_IGN); }
  ~NoSigpipe() { ::signal(SIGPIPE, _previous); }
  NoSigpipe(const NoSigpipe&) = delete;
  NoSigpipe& operator=(const NoSigpipe&) = delete;

 private:
  void (*_previous)(int) = SIG_DFL;
};

// The stream's lock bytes, opened as the client opens it; null on failure.
KROILockBytes2* OpenStream(VvsDescriptorSink& sink, const std::string& name) {
  KROILockBytes2* stream = nullptr;
  if (sink.getOutStream(stream, KROUnicodeString(name), 0) != S_OK || stream == nullptr)
    return nullptr;
  if (FAILED(stream->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr))) {
    stream->Release();
    return nullptr;
  }
  return stream;
}

HRESULT Write(KROILockBytes2& stream, std::uint64_t offset, const std::string& bytes,
              ULONG* written = nullptr) {
  ULONG ignored = 0;
  return stream.WriteAt(offset, bytes.data(), static_cast<ULONG>(bytes.size()),
                        written ? written : &ignored);
}

TEST(VvsDescriptorSink, ChunksWrittenInOrderReachTheDescriptorAsTheyCome) {
  Pipe pipe;
  VvsDescriptorSink sink(pipe.Writer(), "stream_1");
  KROILockBytes2* stream = OpenStream(sink, "stream_1");
  ASSERT_NE(nullptr, stream);
  EXPECT_TRUE(sink.Asked());

  const std::vector<std::string> chunks = {std::string(20000, 'a'), std::string("\0\n\xff", 3), "",
                                           std::string(9000, 'z')};
  std::uint64_t offset = 0;
  std::string expected;
  for (const std::string& chunk : chunks) {
    ULONG written = 99;
    ASSERT_EQ(S_OK, Write(*stream, offset, chunk, &written));
    EXPECT_EQ(chunk.size(), written);
    offset += chunk.size();
    expected += chunk;
    // Each chunk is on the descriptor before the next is written: nothing is held back.
    EXPECT_TRUE(pipe.Drain() == chunk);
  }
  EXPECT_EQ(S_OK, stream->SetSize(offset)) << "the size already written is no change";
  EXPECT_EQ(S_OK, stream->Flush());
  KROSTATSTG stat;
  EXPECT_EQ(S_OK, stream->Stat(&stat, 0));
  EXPECT_EQ(expected.size(), stat.cbSize);
  EXPECT_EQ(S_OK, stream->Close(0));
  stream->Release();
  EXPECT_EQ(expected.size(), sink.Writes().written);
  EXPECT_EQ(S_OK, sink.Writes().failure);
  EXPECT_NE(-1, ::fcntl(pipe.Writer(), F_GETFD)) << "the descriptor is not the sink's to close";
}

TEST(VvsDescriptorSink, WantsOnlyItsStreamAndNoArchive) {
  Pipe pipe;
  VvsDescriptorSink sink(pipe.Writer(), "stream_1");
  struct Ask {
    const char* name;
    int archive;
  };
  for (const Ask& ask : {Ask{"stream_2", 0}, Ask{"stream_1", 1}, Ask{"", 0}}) {
    KROILockBytes2* stream = reinterpret_cast<KROILockBytes2*>(1);
    EXPECT_EQ(S_FALSE, sink.getOutStream(stream, KROUnicodeString(ask.name), ask.archive))
        << ask.name << " " << ask.archive;
    EXPECT_EQ(nullptr, stream);
  }
  EXPECT_FALSE(sink.Asked());
}

// What would need written bytes taken back, after "hello" was written.
struct RefusalCase {
  const char* label;
  HRESULT (*attempt)(VvsDescriptorSink& sink, KROILockBytes2& stream);
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class Refused : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refused, NothingMoreReachesTheDescriptorAndLaterWritesFailToo) {
  Pipe pipe;
  VvsDescriptorSink sink(pipe.Writer(), "s");
  KROILockBytes2* stream = OpenStream(sink, "s");
  ASSERT_NE(nullptr, stream);
  ASSERT_EQ(S_OK, Write(*stream, 0, "hello"));

  EXPECT_EQ(STG_E_INVALIDFUNCTION, GetParam().attempt(sink, *stream));
  EXPECT_EQ(STG_E_INVALIDFUNCTION, sink.Writes().failure);
  EXPECT_NE(std::string::npos, sink.Writes().error.find("cannot be taken back"))
      << sink.Writes().error;
  // The failure stays: the stream on the descriptor is not whole, whatever comes next.
  EXPECT_EQ(STG_E_INVALIDFUNCTION, Write(*stream, 5, " world"));
  stream->Release();
  EXPECT_EQ(5u, sink.Writes().written);
  EXPECT_EQ("hello", pipe.Drain());
}

INSTANTIATE_TEST_SUITE_P(
    Writes, Refused,
    testing::Values(
        RefusalCase{"rewind",
                    [](VvsDescriptorSink&, KROILockBytes2& s) { return Write(s, 0, "HELLO"); }},
        RefusalCase{"overlap",
                    [](VvsDescriptorSink&, KROILockBytes2& s) { return Write(s, 4, "o!"); }},
        RefusalCase{"gap",
                    [](VvsDescriptorSink&, KROILockBytes2& s) { return Write(s, 6, "world"); }},
        RefusalCase{"emptied", [](VvsDescriptorSink&, KROILockBytes2& s) { return s.SetSize(0); }},
        RefusalCase{"shortened",
                    [](VvsDescriptorSink&, KROILockBytes2& s) { return s.SetSize(3); }},
        RefusalCase{"grown", [](VvsDescriptorSink&, KROILockBytes2& s) { return s.SetSize(10); }},
        // The stream asked for again gets the same writes, so it cannot start over.
        RefusalCase{"asked_again_from_the_start",
                    [](VvsDescriptorSink& sink, KROILockBytes2&) {
                      KROILockBytes2* again = OpenStream(sink, "s");
                      if (again == nullptr) return E_FAIL;
                      const HRESULT hr = Write(*again, 0, "hello");
                      again->Release();
                      return hr;
                    }}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.label); });

TEST(VvsDescriptorSink, AStreamWithNothingWrittenMayBeEmptiedButNotReadOrOpenedForReading) {
  Pipe pipe;
  VvsDescriptorSink sink(pipe.Writer(), "s");
  KROILockBytes2* stream = nullptr;
  ASSERT_EQ(S_OK, sink.getOutStream(stream, KROUnicodeString("s"), 0));
  // A failure before the first byte empties the stream: nothing to take back.
  EXPECT_EQ(S_OK, stream->SetSize(0));
  char byte = 0;
  ULONG read = 7;
  EXPECT_EQ(E_NOTIMPL, stream->ReadAt(0, &byte, 1, &read));
  EXPECT_EQ(0u, read);
  EXPECT_EQ(STG_E_INVALIDFUNCTION, stream->Open(KRO_STGM_READ, 0, 0, nullptr));
  stream->Release();
}

// A write the descriptor does not take: a reader that went away is told apart from the
// other failures, so that cat can end as SIGPIPE would.
struct WriteFailureCase {
  const char* label;
  HRESULT expected;
  const char* words;  // in the kept error
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.label; }

class WriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(WriteFailure, IsKeptWithItsOwnCode) {
  const WriteFailureCase& c = GetParam();
  NoSigpipe noSigpipe;
  Pipe pipe;
  int fd = pipe.Writer();
  int full = -1;
  if (c.expected == kVvsReaderGone) {
    pipe.CloseReader();
  } else {
    full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0) << std::strerror(errno);
    fd = full;
  }
  VvsDescriptorSink sink(fd, "s");
  KROILockBytes2* stream = OpenStream(sink, "s");
  ASSERT_NE(nullptr, stream);
  ULONG written = 9;
  EXPECT_EQ(c.expected, Write(*stream, 0, "bytes", &written));
  EXPECT_EQ(0u, written);
  EXPECT_EQ(c.expected, sink.Writes().failure);
  EXPECT_NE(std::string::npos, sink.Writes().error.find(c.words)) << sink.Writes().error;
  EXPECT_EQ(0u, sink.Writes().written);
  // The client empties a failed stream; that keeps the first failure.
  stream->SetSize(0);
  EXPECT_EQ(c.expected, sink.Writes().failure);
  stream->Release();
  if (full >= 0) ::close(full);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, WriteFailure,
    testing::Values(WriteFailureCase{"reader_gone", kVvsReaderGone, "reader went away"},
                    WriteFailureCase{"disk_full", STG_E_MEDIUMFULL, "No space left on device"}),
    [](const testing::TestParamInfo<WriteFailureCase>& p) { return std::string(p.param.label); });

}  // namespace
