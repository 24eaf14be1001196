// LFRootDirWrapper as a value: construction, copying and the setters. The process-wide
// instance is exercised by the *_scenario programs.
#include "LFRootDirWrapper.h"

#include "KROTestSupport.h"

namespace {

// The roots go in the order Unix working, Unix staging, Windows working, Windows staging, the same
// as in ExpectFields, so a test can pass one argument list to both.
LFRootDirWrapper MakeWrapper(const char* unixWorking, const char* unixStaging,
                             const char* windowsWorking, const char* windowsStaging,
                             LFRootDirWrapper::KROServerType type) {
  KROUnicodeString uw(unixWorking), us(unixStaging), ww(windowsWorking), ws(windowsStaging);
  return LFRootDirWrapper(uw, us, ww, ws, type);
}

// Also requires an empty prefix, which no caller passes, so construction, copying or a setter that
// filled it would fail here. The checks are non-fatal, so one wrong field does not hide the
// others.
void ExpectFields(const LFRootDirWrapper& w, const char* unixWorking, const char* unixStaging,
                  const char* windowsWorking, const char* windowsStaging,
                  LFRootDirWrapper::KROServerType type) {
  EXPECT_EQ(unixWorking, w.getUnixLFRootWorkingDir().str());
  EXPECT_EQ(unixStaging, w.getUnixLFRootStagingDir().str());
  EXPECT_EQ(windowsWorking, w.getWindowsLFRootWorkingDir().str());
  EXPECT_EQ(windowsStaging, w.getWindowsLFRootStagingDir().str());
  EXPECT_EQ("", w.getPrefix().str());
  EXPECT_EQ(type, w.getServerType());
}

TEST(LFRootDirWrapperValue, DefaultIsEmptyWithUnixServer) {
  ExpectFields(LFRootDirWrapper(), "", "", "", "", LFRootDirWrapper::UnixServer);
}

TEST(LFRootDirWrapperValue, ConstructorTakesRootsInDeclaredOrder) {
  // Four distinct roots make any swap visible, and WindowsServer differs from the default type, so
  // a dropped type argument would show as well.
  ExpectFields(
      MakeWrapper("/u/work", "/u/stage", "W:\\work", "W:\\stage", LFRootDirWrapper::WindowsServer),
      "/u/work", "/u/stage", "W:\\work", "W:\\stage", LFRootDirWrapper::WindowsServer);
}

TEST(LFRootDirWrapperValue, AssignmentCopiesEveryFieldAndSelfAssignmentKeepsThem) {
  // The target differs from the source in every root and in the server type, so a field that
  // assignment skipped would keep its old value, such as "a", and be seen.
  LFRootDirWrapper target = MakeWrapper("a", "b", "c", "d", LFRootDirWrapper::UnixServer);
  const LFRootDirWrapper source =
      MakeWrapper("/u/work", "/u/stage", "W:\\work", "W:\\stage", LFRootDirWrapper::WindowsServer);
  target = source;
  ExpectFields(target, "/u/work", "/u/stage", "W:\\work", "W:\\stage",
               LFRootDirWrapper::WindowsServer);

  // Going through a reference still assigns the object to itself, without the literal form that
  // some compilers warn about. An operator that cleared its fields before copying would leave them
  // empty here.
  LFRootDirWrapper& alias = target;
  target = alias;
  ExpectFields(target, "/u/work", "/u/stage", "W:\\work", "W:\\stage",
               LFRootDirWrapper::WindowsServer);
}

TEST(LFRootDirWrapperValue, SettersChangeOnlyThatObject) {
  const LFRootDirWrapper original =
      MakeWrapper("/u/work", "/u/stage", "W:\\work", "W:\\stage", LFRootDirWrapper::WindowsServer);
  // If the copy shared storage with the original, "A" would turn up in the original below. The
  // server type is not set on the copy, so it must still be WindowsServer.
  LFRootDirWrapper copy(original);
  KROUnicodeString a("A"), b("B"), c("C"), d("D");
  copy.setUnixLFRootWorkingDir(a);
  copy.setUnixLFRootStagingDir(b);
  copy.setWindowsLFRootWorkingDir(c);
  copy.setWindowsLFRootStagingDir(d);

  ExpectFields(copy, "A", "B", "C", "D", LFRootDirWrapper::WindowsServer);
  ExpectFields(original, "/u/work", "/u/stage", "W:\\work", "W:\\stage",
               LFRootDirWrapper::WindowsServer);
}

}  // namespace
