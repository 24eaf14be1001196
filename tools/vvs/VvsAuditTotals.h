// VvsAuditTotals: the totals of an audit log (one JSON record per line): records per
// event, and the streams and bytes the records report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

class VvsAuditTotals {
 public:
  // Reads the log; lines that are not JSON objects are counted as unreadable.
  explicit VvsAuditTotals(const std::filesystem::path& log);

  int records = 0;
  int unreadable = 0;
  std::map<std::string, int> events;
  std::uint64_t uploadedStreams = 0;
  std::uint64_t downloadedStreams = 0;
  std::uint64_t readBytes = 0;  // "ReadBytes": the download records count archive bytes
  std::uint64_t writtenBytes = 0;
};
