#include "KROVVSURLOutputStreamSource.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KROFile.h"
#include "KROILockBytes2.h"
#include "KROOmxArray.h"
#include "KROOmxSR.h"
#include "KROPLMxVVSUtility.h"
#include "KROTempName.h"
#include "KROTestSupport.h"
#include "KROTrace.h"
#include "KROVVSUrl.h"

namespace {

using kro_test::ScopedEnv;
using kro_test::StdoutCapture;
using kro_test::TempDir;
namespace fs = std::filesystem;

KROVVSUrl VaultUrl(int i) {
  return KROVVSUrl("zub", "",
                   KROUnicodeString("(0123456789ABCDEF0123456789ABCD" + std::to_string(10 + i) +
                                    ")SDv1(pdf,'Doc',1,1,'k','main')"));
}

std::string NameOf(const KROVVSUrl& url) {
  KROUnicodeString name;
  EXPECT_HR(S_OK, GetMarshalledZUBUrl(url, name));
  return name.str();
}

// Writes text through a lock bytes handed out by the sink, as the client does.
void WriteThrough(KROILockBytes2* lockBytes, const std::string& text) {
  ASSERT_NE(lockBytes, nullptr);
  ASSERT_HR(S_OK, lockBytes->Open(KRO_STGM_WRITE | KRO_STGM_CREATE, 0, 0, nullptr));
  ULONG written = 0;
  ASSERT_HR(S_OK, lockBytes->WriteAt(0, text.data(), static_cast<ULONG>(text.size()), &written));
  ASSERT_HR(S_OK, lockBytes->Close(0));
}

class URLOutputStreamSource : public testing::Test {
 protected:
  // n destinations "out<i>" for vault URLs 1..n.
  void Build(int n) {
    for (int i = 1; i <= n; ++i) {
      vault.Append(VaultUrl(i));
      dest.Append(KROVVSUrl::FromFilePath(KROUnicodeString(Out(i).string())));
    }
  }
  fs::path Out(int i) const { return dir.path() / ("out" + std::to_string(i)); }
  KROUnicodeString Tmp() const { return KROUnicodeString(dir.str()); }

  TempDir dir;
  KROOmxArray<KROVVSUrl> vault;
  KROOmxArray<KROVVSUrl> dest;
};

class URLOutputStreamSourceMode : public URLOutputStreamSource,
                                  public testing::WithParamInterface<bool> {};

// In both modes each announced name gives a lock bytes on its own destination.
TEST_P(URLOutputStreamSourceMode, HandsOutTheDestinationOfEachName) {
  Build(3);
  KROVVSURLOutputStreamSource sink(dest, vault, Tmp(), GetParam());
  for (int i : {2, 1, 3}) {
    KROILockBytes2* raw = nullptr;
    ASSERT_HR(S_OK, sink.getOutStream(raw, KROUnicodeString(NameOf(vault[i])), 0));
    KROOmxSR<KROILockBytes2> lockBytes = KROOmxSR<KROILockBytes2>::Adopt(raw);
    WriteThrough(lockBytes.Get(), "stream " + std::to_string(i));
  }
  for (int i = 1; i <= 3; ++i) EXPECT_EQ("stream " + std::to_string(i), kro_test::ReadFile(Out(i)));
}

// A name that matches no vault URL: S_FALSE and null, and nothing on standard output.
TEST_P(URLOutputStreamSourceMode, AnUnknownNameGivesSFalseSilently) {
  Build(1);
  KROVVSURLOutputStreamSource sink(dest, vault, Tmp(), GetParam());
  KROOmxSR<KROILockBytes2> stale;
  ASSERT_HR(S_OK, KROCreateFileILockBytes2(KROUnicodeString(Out(9).string()), stale.Put(), 0));
  StdoutCapture out;
  KROILockBytes2* raw = stale.Get();  // the sink must reset it
  EXPECT_HR(S_FALSE, sink.getOutStream(raw, KROUnicodeString("not_announced"), 0));
  EXPECT_EQ(nullptr, raw);
  EXPECT_EQ("", out.Take());
}

// Two vault URLs with the same marshalled name: the later destination wins.
TEST_P(URLOutputStreamSourceMode, TheLaterOfTwoEqualNamesWins) {
  Build(2);
  vault[2] = vault[1];
  KROVVSURLOutputStreamSource sink(dest, vault, Tmp(), GetParam());
  KROILockBytes2* raw = nullptr;
  ASSERT_HR(S_OK, sink.getOutStream(raw, KROUnicodeString(NameOf(vault[1])), 0));
  KROOmxSR<KROILockBytes2> lockBytes = KROOmxSR<KROILockBytes2>::Adopt(raw);
  WriteThrough(lockBytes.Get(), "later");
  EXPECT_EQ("later", kro_test::ReadFile(Out(2)));
  EXPECT_FALSE(fs::exists(Out(1)));
}

// Arrays of different sizes: nothing is mapped (S_FALSE for every name, without a
// message); archives still work.
TEST_P(URLOutputStreamSourceMode, ArraysOfDifferentSizesMapNothingButArchivesWork) {
  Build(2);
  vault.Append(VaultUrl(3));
  KROVVSURLOutputStreamSource sink(dest, vault, Tmp(), GetParam());
  StdoutCapture out;
  for (int i = 1; i <= 3; ++i) {
    KROILockBytes2* raw = nullptr;
    EXPECT_HR(S_FALSE, sink.getOutStream(raw, KROUnicodeString(NameOf(vault[i])), 0));
    EXPECT_EQ(nullptr, raw);
  }
  EXPECT_EQ("", out.Take());
  KROILockBytes2* raw = nullptr;
  ASSERT_HR(S_OK, sink.getOutStream(raw, KROUnicodeString("bundle"), 1));
  KROOmxSR<KROILockBytes2>::Adopt(raw);
  EXPECT_EQ(1, sink.getZOutStreams().Size());
  EXPECT_EQ(2, sink.getStreamCount());
}

// A vault URL that cannot be marshalled stops the mapping: the names before it stay
// mapped, the later ones are not.
TEST_P(URLOutputStreamSourceMode, AMarshallingFailureLeavesLaterNamesUnmapped) {
  Build(3);
  vault[2] = KROVVSUrl("zub", "", "");
  KROVVSURLOutputStreamSource sink(dest, vault, Tmp(), GetParam());
  KROILockBytes2* raw = nullptr;
  ASSERT_HR(S_OK, sink.getOutStream(raw, KROUnicodeString(NameOf(vault[1])), 0));
  KROOmxSR<KROILockBytes2>::Adopt(raw);
  EXPECT_HR(S_FALSE, sink.getOutStream(raw, KROUnicodeString(NameOf(vault[3])), 0));
  EXPECT_EQ(nullptr, raw);
}

INSTANTIATE_TEST_SUITE_P(ConnectionAndNativeFile, URLOutputStreamSourceMode, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "NativeFile" : "Connection");
                         });

// Native-file mode with a destination that is no file URL: the message once (the
// mapping is never retried), that name and the later ones unmapped.
TEST_F(URLOutputStreamSource, ADestinationWithoutNativePathIsReportedOnce) {
  Build(2);
  dest[2] = KROVVSUrl("http", "", "//server/file");
  KROVVSURLOutputStreamSource sink(dest, vault, Tmp(), true);
  StdoutCapture out;
  KROILockBytes2* raw = nullptr;
  EXPECT_HR(S_FALSE, sink.getOutStream(raw, KROUnicodeString(NameOf(vault[2])), 0));
  ASSERT_HR(S_OK, sink.getOutStream(raw, KROUnicodeString(NameOf(vault[1])), 0));
  KROOmxSR<KROILockBytes2>::Adopt(raw);
  EXPECT_EQ("FromUrlToNativeFilePath failed KROVVSURLOutputStreamSource::_Init\n", out.Take());
}

// A destination the framework cannot open: its code, null, and the lookup message.
TEST_F(URLOutputStreamSource, AConnectionFailureIsReturnedWithTheMessage) {
  Build(1);
  dest[1] = KROVVSUrl("http", "", "//server/file");
  KROVVSURLOutputStreamSource sink(dest, vault, Tmp(), false);
  StdoutCapture out;
  KROILockBytes2* raw = nullptr;
  EXPECT_HR(E_NOTIMPL, sink.getOutStream(raw, KROUnicodeString(NameOf(vault[1])), 0));
  EXPECT_EQ(nullptr, raw);
  EXPECT_EQ("getOutStream -> getOutputStreamILB2 failed \n", out.Take());
}

// Every archive request creates a new "kro-archive-<owner tag>.zip" in the temporary
// directory and lists it in creation order.
TEST_F(URLOutputStreamSource, EveryArchiveRequestCreatesANewListedFile) {
  Build(1);
  KROVVSURLOutputStreamSource sink(dest, vault, Tmp(), false);
  std::set<std::string> seen;
  for (int k = 0; k < 3; ++k) {
    KROILockBytes2* raw = nullptr;
    ASSERT_HR(S_OK, sink.getOutStream(raw, KROUnicodeString(NameOf(vault[1])), 1 + k));
    KROOmxSR<KROILockBytes2> lockBytes = KROOmxSR<KROILockBytes2>::Adopt(raw);
    WriteThrough(lockBytes.Get(), "zip " + std::to_string(k));
    const KROListValKROUnicodeString list = sink.getZOutStreams();
    ASSERT_EQ(k + 1, list.Size());
    const std::string path = list[k + 1].str();
    EXPECT_EQ(dir.str() + "\\", path.substr(0, dir.str().size() + 1));
    EXPECT_EQ(".zip", path.substr(path.size() - 4));
    KROProcessIdentity owner;
    EXPECT_TRUE(
        KROTempName::Owner(path.substr(dir.str().size() + 1), "kro-archive-", owner, ".zip"));
    seen.insert(path);
    EXPECT_EQ("zip " + std::to_string(k),
              kro_test::ReadFile(KRONativePath(KROUnicodeString(path))));
  }
  EXPECT_EQ(3u, seen.size());
  EXPECT_FALSE(fs::exists(Out(1)));
}

// The archive's path is listed even when the file cannot be created (here: a directory
// name that is not valid text for a file name).
TEST_F(URLOutputStreamSource, AnArchiveIsListedEvenWhenItsCreationFails) {
  Build(0);
  const std::string tmp = dir.str() + "/bad\xff\xfe";
  KROVVSURLOutputStreamSource sink(dest, vault, KROUnicodeString(tmp), false);
  KROILockBytes2* raw = nullptr;
  EXPECT_HR(E_FAIL, sink.getOutStream(raw, KROUnicodeString("bundle"), 1));
  EXPECT_EQ(nullptr, raw);
  ASSERT_EQ(1, sink.getZOutStreams().Size());
  EXPECT_EQ(tmp + "\\", sink.getZOutStreams()[1].str().substr(0, tmp.size() + 1));
}

TEST_F(URLOutputStreamSource, CorrelatedStreamsAreNotImplemented) {
  Build(1);
  KROVVSURLOutputStreamSource sink(dest, vault, Tmp(), false);
  KROILockBytes2* raw = nullptr;
  EXPECT_HR(E_NOTIMPL, sink.getCorelatedOutStream(raw, KROUnicodeString(NameOf(vault[1]))));
  EXPECT_EQ(nullptr, raw);
}

TEST_F(URLOutputStreamSource, TheStreamCountIsTheNumberOfDestinations) {
  Build(3);
  KROVVSURLOutputStreamSource sink(dest, vault, Tmp(), false);
  EXPECT_EQ(3, sink.getStreamCount());
  KROILockBytes2* raw = nullptr;
  EXPECT_HR(S_FALSE, sink.getOutStream(raw, KROUnicodeString("x"), 0));
  EXPECT_EQ(3, sink.getStreamCount());
}

// Every request is traced with its name, archives with the tmp-dir line as well.
TEST_F(URLOutputStreamSource, RequestsAreTraced) {
  Build(1);
  ScopedEnv trace("KRO_TRACE", std::string("PLMxVVS"));
  ScopedEnv file("KRO_TRACE_FILE", (dir.path() / "trace.log").string());
  KROTrace::ReloadSettings();
  {
    KROVVSURLOutputStreamSource sink(dest, vault, Tmp(), false);
    KROILockBytes2* raw = nullptr;
    sink.getOutStream(raw, KROUnicodeString("abc"), 0);
    sink.getOutStream(raw, KROUnicodeString("zipped"), 1);
    KROOmxSR<KROILockBytes2>::Adopt(raw);
  }
  KROTrace::ReloadSettings();
  const std::string log = kro_test::ReadFile(dir.path() / "trace.log");
  EXPECT_NE(std::string::npos, log.find("KROVVSURLOutputStreamSource::getOutputStream (abc)\n"));
  EXPECT_NE(std::string::npos, log.find("KROVVSURLOutputStreamSource::getOutputStream (zipped)\n"
                                        "Creating output stream in tmp dir\n"));
}

}  // namespace
