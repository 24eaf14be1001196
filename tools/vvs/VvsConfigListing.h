// VvsConfigListing: what `vvs config` shows — one row per setting in force (its name, its
// value, where it comes from) — and the problems found in the settings on the way.
//
// Rows are printed in the order added, tab-separated (the value quoted as names are,
// VvsQuotedName) or as one JSON object each ({"setting","value","source"}). A secret is
// added with AddHidden, which takes no value at all, so none can be printed. Not
// thread-safe; one per command run.
#pragma once

#include <string>
#include <vector>

class VvsConfigListing {
 public:
  // What the value column says for a secret that is set.
  static constexpr const char* kHidden = "(set, hidden)";

  // Source texts, in the words every row uses.
  static std::string Environment(const std::string& variable);  // "environment NAME"
  // "file FILE key "KEY"" (the key quoted as settings problems quote it), then place
  // when given (" in store entry 2").
  static std::string File(const std::string& file, const std::string& key,
                          const std::string& place = "");

  void Add(const std::string& setting, const std::string& value, const std::string& source);
  // A secret: its value is never taken.
  void AddHidden(const std::string& setting, const std::string& source);
  // A broken setting: subject names the settings ("store settings"), what names the
  // file or the variable and says what is wrong, todo what to do.
  void Broken(const std::string& subject, const std::string& what, const std::string& todo);

  // Writes the rows to the results, then each problem to standard error; the exit
  // status: kVvsExitSettings when a problem was found, else kVvsExitDone.
  int Print(bool json) const;

 private:
  struct Row {
    std::string setting, value, source;
  };
  struct Problem {
    std::string subject, what, todo;
  };
  std::vector<Row> _rows;
  std::vector<Problem> _problems;
};
