#include <filesystem>
#include <fstream>
#include <string>

#include "KROListPtrKROVVSUrl.h"
#include "KROPLMxVVSCaptureServices.h"
#include "KROTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The first names that cannot be derived are 0.streamGenerated and 1.streamGenerated,
// and the next capture goes on with 2: the counter belongs to the process.
TEST(KROPLMxVVSCaptureCounter, GeneratedNamesStartAtZeroAndCountAcrossCaptures) {
  kro_test::TempDir tmp;
  const fs::path dumpDir = tmp.path() / "dumps";
  fs::create_directories(dumpDir);
  fs::create_directories(tmp.path() / "in");
  KROPLMxVVSCaptureServices::InitCaptureSrv(dumpDir.string(), "map.txt");

  // Two underivable names in one capture: an empty one and "..".
  KROVVSUrl fileA = KROVVSUrl::FromFilePath("/work/a.txt");
  KROVVSUrl fileB = KROVVSUrl::FromFilePath("/work/b.txt");
  KROVVSUrl serverA = KROVVSUrl("zub", "", "(0123)dir/");
  KROVVSUrl serverB = KROVVSUrl("zub", "", "(4567)..");
  KROListPtrKROVVSUrl files, servers;
  files.Append(&fileA);
  files.Append(&fileB);
  servers.Append(&serverA);
  servers.Append(&serverB);
  ASSERT_HR(S_OK, KROPLMxVVSCaptureServices::dumpURLMAndStreams(files, servers, false));
  const std::string prefix = "file:" + dumpDir.string() + "\\";
  EXPECT_EQ("file:/work/a.txt\n" + prefix + "0.streamGenerated\n" + "file:/work/b.txt\n" + prefix +
                "1.streamGenerated\n",
            kro_test::ReadFile(dumpDir / "map.txt"));

  // A copying capture goes on with the count; its stream, whose name holds "..", lands
  // under the number.
  KROVVSUrl fromFile = KROVVSUrl::FromFilePath((tmp.path() / "in" / "b..bin").string());
  std::ofstream(tmp.path() / "in" / "b..bin", std::ios::binary) << "dots";
  KROListPtrKROVVSUrl moreFiles, moreServers;
  moreFiles.Append(&fileA);
  moreServers.Append(&fromFile);
  ASSERT_HR(S_OK, KROPLMxVVSCaptureServices::dumpURLMAndStreams(moreFiles, moreServers, true));
  EXPECT_EQ("file:/work/a.txt\n" + prefix + "2.streamGenerated\n",
            kro_test::ReadFile(dumpDir / "map.txt"));
  EXPECT_EQ("dots", kro_test::ReadFile(dumpDir / "2.streamGenerated"));
}

}  // namespace
