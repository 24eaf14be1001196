/*
 * Sums an audit log, one JSON object per line, into the totals while they are constructed.
 */
#include "VvsAuditTotals.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace {

std::uint64_t Number(const nlohmann::json& record, const char* key) {
  const auto found = record.find(key);
  // Counts are read from JSON strings only: "12" gives 12, a bare 12 gives 0.
  if (found == record.end() || !found->is_string()) return 0;
  return std::strtoull(found->get<std::string>().c_str(), nullptr, 10);
}

}  // namespace

VvsAuditTotals::VvsAuditTotals(const std::filesystem::path& log) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    // With exceptions off, a malformed line parses to a discarded value, which is no object; it
    // counts as unreadable, as a blank line does.
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_object()) {
      ++unreadable;
      continue;
    }
    ++records;
    const auto event = record.find("event");
    if (event != record.end() && event->is_string()) ++events[event->get<std::string>()];
    uploadedStreams += Number(record, "nbUploadedStreams");
    downloadedStreams += Number(record, "nbDownloadedStreams");
    readBytes += Number(record, "ReadBytes");
    writtenBytes += Number(record, "WrittenBytes");
  }
}
