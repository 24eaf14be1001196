// VvsListing: the result lines of `vvs put` and `vvs get` read back into rows.
//
// put, text:  "<URL>\t<store>\t<size>\t<FILE>" per file, then "receipt\t<store>\t<text>"
// get, text:  "<path>\t<size>\t<md5>\t<URL>" per file
// --json:     one object per line and file (put: file, url, store, size, md5;
//             get: url, store, size, md5, file)
// A line that does not have its form makes the listing fail: problem names the line.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class VvsListing {
 public:
  enum class Command { kPut, kGet };
  struct Row {
    std::string url, store, md5, file;
    std::uint64_t size = 0;
  };

  static VvsListing Parse(Command command, bool json, const std::string& out) {
    VvsListing listing;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      if (!(json ? listing.TakeJson(line) : listing.TakeText(command, line))) {
        listing.problem = "unexpected result line: '" + line + "'";
        break;
      }
    }
    if (listing.problem.empty() && !out.empty() && out.back() != '\n')
      listing.problem = "the results do not end with a newline";
    return listing;
  }

  std::vector<Row> rows;
  std::vector<std::pair<std::string, std::string>> receipts;  // store, receipt text
  std::string problem;

 private:
  static std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos) return fields;
      start = tab + 1;
    }
  }

  static bool Number(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(text);
    return true;
  }

  bool TakeText(Command command, const std::string& line) {
    const std::vector<std::string> f = Fields(line);
    if (command == Command::kPut && f.size() == 3 && f[0] == "receipt") {
      receipts.emplace_back(f[1], f[2]);
      return true;
    }
    if (f.size() != 4 || !receipts.empty()) return false;  // receipts come last
    Row row;
    if (command == Command::kPut) {
      row.url = f[0];
      row.store = f[1];
      row.file = f[3];
      if (!Number(f[2], row.size)) return false;
    } else {
      row.file = f[0];
      row.md5 = f[2];
      row.url = f[3];
      if (!Number(f[1], row.size)) return false;
    }
    rows.push_back(row);
    return true;
  }

  bool TakeJson(const std::string& line) {
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object()) return false;
    for (const char* key : {"url", "store", "md5", "file"})
      if (!object.contains(key) || !object[key].is_string()) return false;
    if (!object.contains("size") || !object["size"].is_number_unsigned()) return false;
    if (object.size() != 5) return false;
    rows.push_back({object["url"], object["store"], object["md5"], object["file"],
                    object["size"].get<std::uint64_t>()});
    return true;
  }
};
