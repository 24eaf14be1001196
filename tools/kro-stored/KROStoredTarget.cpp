/*
 * Turns a request's path into a kind, a store and a name. Parse cuts the text at its slashes, has
 * Decode undo the percent escapes of each segment, then picks the kind from the number of segments
 * and the fixed words among them. Cutting comes before decoding, so an escaped slash stays inside
 * its segment and can't add one.
 */
#include "KROStoredTarget.h"

#include <algorithm>
#include <vector>

#include "KROHex.h"

namespace {
bool Decode(std::string_view segment, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      out += segment[i];
      continue;
    }
    unsigned char byte = 0;
    // Both digits must lie within the segment: "%4" has size 2, so at i = 0 the test 2 >= 2
    // refuses it, while "%41" passes.
    if (i + 2 >= segment.size() ||
        !KROHex::Decode(segment.substr(i + 1, 2), &byte, 1, KROHexAccept::EitherCase)) {
      return false;
    }
    out += static_cast<char>(byte);
    i += 2;
  }
  return true;
}
}  // namespace

HRESULT KROStoredTarget::Parse(std::string_view text, KROStoredTarget& target) {
  if (text.empty() || text.front() != '/' || text.find('?') != std::string_view::npos ||
      text.find('#') != std::string_view::npos) {
    return E_INVALIDARG;
  }
  std::vector<std::string> parts;
  // The bound includes text.size() so that a trailing slash yields an empty last segment and is
  // refused: "/a/" gets to at = 3, where slash is 3 too. For "/a", at ends at 3, past size 2.
  for (std::size_t at = 1; at <= text.size();) {
    const std::size_t slash = std::min(text.find('/', at), text.size());
    std::string part;
    if (slash == at || !Decode(text.substr(at, slash - at), part)) return E_INVALIDARG;
    parts.push_back(std::move(part));
    at = slash + 1;
  }
  KROStoredTarget read;
  const std::size_t n = parts.size();
  if (n == 1 && parts[0] == "health") {
    read.kind = Kind::kHealth;
  } else if (n >= 3 && parts[0] == "stores") {
    read.store = parts[1];
    const std::string& what = parts[2];
    if (n == 3 && what == "tickets") {
      read.kind = Kind::kTickets;
    } else if (n == 3 && what == "sessions") {
      read.kind = Kind::kSessions;
    } else if (n == 4 && what == "sessions") {
      read.kind = Kind::kSession;
    } else if (n == 3 && what == "stat") {
      read.kind = Kind::kStat;
    } else if (n == 4 && what == "streams") {
      read.kind = Kind::kStream;
    } else if (n == 5 && what == "streams" && parts[4] == "adopt") {
      read.kind = Kind::kAdopt;
    } else if (n == 3 && what == "batches") {
      read.kind = Kind::kBatches;
    } else if (n == 4 && what == "batches") {
      read.kind = Kind::kBatch;
    } else if (n == 5 && what == "batches" && parts[4] == "commit") {
      read.kind = Kind::kBatchCommit;
    } else {
      return STG_E_FILENOTFOUND;
    }
    if (n >= 4) read.name = parts[3];
  } else {
    return STG_E_FILENOTFOUND;
  }
  // Assigned only here, so a failed Parse leaves the caller's target as it was.
  target = std::move(read);
  return S_OK;
}
