// VvsListing: the result lines of `vvs put` and `vvs get` read back into rows.
//
// put, text:  "<URL>\t<store>\t<size>\t<FILE>\t<vault path>" per file stored,
//             "skipped\t<URL>\t<store>\t<size>\t<FILE>\t<vault path>" per file unchanged,
//             then "receipt\t<store>\t<text>"
// get, text:  "<path>\t<size>\t<md5>\t<URL>" per file
// --json:     one object per line and file (put: file, path, url, store, size, md5,
//             skipped; get: url, store, size, md5, file)
// Names in text lines are quoted as git quotes paths when they hold a control character,
// a double quote or a backslash (Unquoted reads them back).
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
    std::string path;  // put: the vault path
    bool skipped = false;
  };

  static VvsListing Parse(Command command, bool json, const std::string& out) {
    VvsListing listing;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      if (!(json ? listing.TakeJson(command, line) : listing.TakeText(command, line))) {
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

  // The name a text field stands for: "\"a\\tb\"" is "a<tab>b"; an unquoted field is the
  // name itself. A broken quoted field gives "<broken quoting>".
  static std::string Unquoted(const std::string& field) {
    if (field.empty() || field[0] != '"') return field;
    const std::string broken = "<broken quoting>";
    if (field.size() < 2 || field.back() != '"') return broken;
    std::string name;
    for (std::size_t i = 1; i + 1 < field.size(); ++i) {
      if (field[i] != '\\') {
        if (field[i] == '"') return broken;
        name += field[i];
        continue;
      }
      if (++i + 1 >= field.size()) return broken;
      const char e = field[i];
      if (e >= '0' && e <= '7') {
        if (i + 3 >= field.size()) return broken;
        name += static_cast<char>((e - '0') * 64 + (field[i + 1] - '0') * 8 + (field[i + 2] - '0'));
        i += 2;
        continue;
      }
      const std::string from = "abtnvfr\"\\", to = "\a\b\t\n\v\f\r\"\\";
      const std::size_t k = from.find(e);
      if (k == std::string::npos) return broken;
      name += to[k];
    }
    return name;
  }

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
    if (!receipts.empty()) return false;  // receipts come last
    Row row;
    if (command == Command::kPut) {
      std::size_t k = 0;
      if (f.size() == 6 && f[0] == "skipped") {
        row.skipped = true;
        k = 1;
      } else if (f.size() != 5) {
        return false;
      }
      row.url = f[k];
      row.store = f[k + 1];
      row.file = Unquoted(f[k + 3]);
      row.path = Unquoted(f[k + 4]);
      if (!Number(f[k + 2], row.size)) return false;
    } else {
      if (f.size() != 4) return false;
      row.file = Unquoted(f[0]);
      row.md5 = f[2];
      row.url = f[3];
      if (!Number(f[1], row.size)) return false;
    }
    rows.push_back(row);
    return true;
  }

  bool TakeJson(Command command, const std::string& line) {
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object()) return false;
    for (const char* key : {"url", "store", "md5", "file"})
      if (!object.contains(key) || !object[key].is_string()) return false;
    if (!object.contains("size") || !object["size"].is_number_unsigned()) return false;
    Row row;
    row.url = object["url"];
    row.store = object["store"];
    row.md5 = object["md5"];
    row.file = object["file"];
    row.size = object["size"].get<std::uint64_t>();
    if (command == Command::kPut) {
      if (!object.contains("path") || !object["path"].is_string()) return false;
      if (!object.contains("skipped") || !object["skipped"].is_boolean()) return false;
      row.path = object["path"];
      row.skipped = object["skipped"];
    }
    if (object.size() != (command == Command::kPut ? 7u : 5u)) return false;
    rows.push_back(row);
    return true;
  }
};
