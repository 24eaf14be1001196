// Two stores, one of large files: a SAVE transaction whose large-file store AlphaStore
// holds U1 and U2 and whose ordinary store BetaStore holds U3.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "LargeFileSupport.h"

namespace send_test {

class TwoStoresOneOfLargeFiles {
 public:
  // alphaFails: U2's large file is missing, so AlphaStore's check-in fails.
  explicit TwoStoresOneOfLargeFiles(bool alphaFails = false) {
    request.Add(LargeFile("alpha/a.bin", a), u1);
    if (alphaFails) {
      KROVVSUrl missing;
      EXPECT_HR(S_OK, KROVVSUrlLargeFile::Create("alpha/never-written.bin", missing));
      request.Add(missing, u2);
    } else {
      request.Add(LargeFile("alpha/b.bin", b), u2);
    }
    request.Add(sandbox.Source("c.pdf", c), u3);
  }

  // What the client answers for each store.
  std::string R1() const { return sandbox.Receipt("AlphaStore", {{u1, a}, {u2, b}}, "files"); }
  std::string R2() const { return sandbox.Receipt("BetaStore", {{u3, c}}, "streams"); }

  std::vector<std::pair<std::string, std::string>> Writes(bool withLists) const {
    const std::string list1 =
        withLists ? "Protocol=largefileVVSurls=[" + Text(u1) + "|" + Text(u2) + "]" : "";
    const std::string list2 = withLists ? "VVSurls=[" + Text(u3) + "]" : "";
    return {{"store_number", "2"},
            {"store_1_name", "AlphaStore"},
            {"store_1_receipt", R1() + list1},
            {"store_2_name", "BetaStore"},
            {"store_2_receipt", R2() + list2}};
  }

  StoreSandbox sandbox{{{"AlphaStore", true}, {"BetaStore"}}};
  const KROVVSUrl u1 = LargeFileTarget("0123456789ABCDEF0123456789ABCD01", "bin", "a");
  const KROVVSUrl u2 = LargeFileTarget("0123456789ABCDEF0123456789ABCD02", "bin", "b");
  const KROVVSUrl u3 = ZubUrl("0123456789ABCDEF0123456789ABCD03", "pdf", "c");
  const std::string a = Pattern(300000, 11);
  const std::string b = Pattern(4096, 12);
  const std::string c = Pattern(777, 13);
  Request request;
};

}  // namespace send_test
