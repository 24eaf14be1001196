// Where the object modeler looks for plug-ins and which names it accepts: the
// modeler's internal search rules, checked without loading anything.
#include "KROModulePath.h"

#include <filesystem>
#include <string>
#include <vector>

#include "KROTestSupport.h"

namespace {

TEST(ModulePath, CandidatesFollowTheSearchOrder) {
  // The empty entries in ":/a::rel:" are skipped, leaving /a and rel. The program's directory and
  // its sibling lib come next, and the bare file name is last.
  EXPECT_EQ((std::vector<std::string>{"/a/libM.so", "rel/libM.so", "/prog/bin/libM.so",
                                      "/prog/bin/../lib/libM.so", "libM.so"}),
            KROModulePath::Candidates("M", ":/a::rel:", "/prog/bin"));
  EXPECT_EQ((std::vector<std::string>{"libM.so"}), KROModulePath::Candidates("M", nullptr, ""));
}

TEST(ModulePath, OnlyPlainNamesAreAcceptable) {
  EXPECT_TRUE(KROModulePath::IsAcceptableName("KROPLMxVVSImpl"));
  EXPECT_TRUE(KROModulePath::IsAcceptableName("a.b-c_d"));
  // A slash or a double dot is refused anywhere in the name, while single dots, as in a.b-c_d, are
  // fine.
  for (const char* name : {"", "a/b", "..", "a..b", "/abs"})
    EXPECT_FALSE(KROModulePath::IsAcceptableName(name)) << name;
  EXPECT_FALSE(KROModulePath::IsAcceptableName(nullptr));
}

TEST(ModulePath, TheProgramDirectoryHoldsThisProgram) {
  const std::string dir = KROModulePath::ProgramDirectory();
  ASSERT_FALSE(dir.empty());
  // Relies on the test executable being built under this name.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "KROModulePath_tests"));
}

}  // namespace
