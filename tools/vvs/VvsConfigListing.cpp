/*
 * Gathers rows and problems in two separate vectors while the collectors run, and writes nothing
 * until Print. Rows come out first and problems after them, and a single problem is enough to
 * change the exit status.
 */
#include "VvsConfigListing.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "KROSettingsFile.h"
#include "VvsExitCode.h"
#include "VvsOutput.h"
#include "VvsQuotedName.h"

std::string VvsConfigListing::Environment(const std::string& variable) {
  return "environment " + variable;
}

std::string VvsConfigListing::File(const std::string& file, const std::string& key,
                                   const std::string& place) {
  // With file /s/Stores.json, key secret and place "store entry 2" this gives: file /s/Stores.json
  // key "secret" in store entry 2.
  return "file " + file + " key " + KROSettingsFile::Quoted(key) +
         (place.empty() ? "" : " in " + place);
}

void VvsConfigListing::Add(const std::string& setting, const std::string& value,
                           const std::string& source) {
  _rows.push_back({setting, value, source});
}

void VvsConfigListing::AddHidden(const std::string& setting, const std::string& source) {
  _rows.push_back({setting, kHidden, source});
}

void VvsConfigListing::Broken(const std::string& subject, const std::string& what,
                              const std::string& todo) {
  _problems.push_back({subject, what, todo});
}

int VvsConfigListing::Print(bool json) const {
  for (const Row& row : _rows) {
    // JSON gets the raw value and leaves escaping to the library; the text form must quote it,
    // since a tab or line break inside a value would split the row.
    if (json) {
      VvsOutput::JsonLine(nlohmann::ordered_json{
          {"setting", row.setting}, {"value", row.value}, {"source", row.source}});
    } else {
      // Sources name files under folders the environment gives, any bytes.
      std::fprintf(VvsOutput::Results(), "%s\t%s\t%s\n", row.setting.c_str(),
                   VvsQuotedName::Quote(row.value).c_str(), VvsOutput::OneLine(row.source).c_str());
    }
  }
  for (const Problem& problem : _problems)
    VvsOutput::Error(problem.subject, problem.what, problem.todo);
  return _problems.empty() ? kVvsExitDone : kVvsExitSettings;
}
