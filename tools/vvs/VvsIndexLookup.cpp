/*
 * Turns the paths given into vault paths, queries the existing index once and builds the holdings
 * that SayNotHeld consults. A missing index file is no error: Open answers S_FALSE and Find then
 * gives empty lists.
 */
#include "VvsIndexLookup.h"

#include "VvsIndexLocation.h"
#include "VvsOutput.h"
#include "VvsVaultPath.h"

int VvsIndexLookup::Find(const char* command, const std::vector<std::string>& given,
                         bool allWhenNone, bool withFolders) {
  _paths.clear();
  for (const std::string& text : given) {
    std::string path, usage;
    if (!VvsVaultPath::Normalize(text, path, usage)) {
      VvsOutput::Usage(command, usage);
      return 2;
    }
    _paths.push_back(path);
  }
  std::vector<std::string> asked = _paths;
  // The empty path asks for every document. It goes into the copy only, so _paths keeps one entry
  // per path given.
  if (asked.empty() && allWhenNone) asked.push_back("");

  std::string problem;
  HRESULT hr = VvsIndexLocation::File(_file, problem);
  if (SUCCEEDED(hr)) hr = _index.Open(_file, VvsIndex::Mode::kExisting, problem);
  if (SUCCEEDED(hr))
    hr = _index.Find(asked, _documents, problem, withFolders ? &_folders : nullptr);
  if (FAILED(hr)) {
    VvsOutput::Error("vault index", problem.empty() ? VvsOutput::Result(hr) : problem);
    return 1;
  }
  _holdings = std::make_unique<VvsIndexHoldings>(_documents, _folders);
  return 0;
}

int VvsIndexLookup::SayNotHeld(const std::vector<std::string>& given) const {
  int missing = 0;
  // _paths[k] is the normalized given[k], so given must be the list that Find was called with.
  for (std::size_t k = 0; k < _paths.size(); ++k) {
    if (!_holdings->Holds(_paths[k])) {
      VvsOutput::Error(given[k], "not in the vault index " + _file.string());
      ++missing;
    }
  }
  return missing;
}
