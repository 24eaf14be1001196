// Large files for the bulk-upload tests: files of the process's large-file area as
// large-file URLs, and vault URLs that the catalog places in large-file stores.
#pragma once

#include <algorithm>
#include <string>

#include "KROVVSUrlLargeFile.h"
#include "LargeFileArea.h"
#include "SendTestSupport.h"

namespace send_test {

// A path as the large-file URLs give it back: "\" separators.
inline std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A file of the large-file area at relative (with "/"), as its large-file URL.
inline KROVVSUrl LargeFile(const std::string& relative, const std::string& bytes) {
  WriteWholeFile(bulk_test::LargeFileArea::Work() / relative, bytes);
  KROVVSUrl url;
  EXPECT_HR(S_OK, KROVVSUrlLargeFile::Create(relative.c_str(), url));
  return url;
}

// A large-file URL made under another working root than the area's.
inline KROVVSUrl LargeFileUnder(const fs::path& workingRoot, const std::string& relative,
                                const std::string& bytes) {
  WriteWholeFile(workingRoot / relative, bytes);
  const std::string work = workingRoot.string();
  const std::string staging = bulk_test::LargeFileArea::Staging().string();
  return KROVVSUrl(
      "largefile", "",
      ("LFInfo(" + work + "," + staging + "," + work + "," + staging + "," + relative + ")")
          .c_str());
}

// The vault URL a large file is stored under: an ordinary "zub" URL; the send places it
// in a large-file store because its source is a large-file URL.
inline KROVVSUrl LargeFileTarget(const std::string& physOid, const std::string& format,
                                 const std::string& name) {
  KROVVSUrl url;
  url.FromString(("zub:(" + physOid + ")SDv1(" + format + ",'" + name + "',1,1,'k','m')").c_str());
  return url;
}

}  // namespace send_test
