// VvsRmCommand: `vvs rm [-r] [--json] VAULT-PATH...`: takes documents out of the vault
// index and their streams out of the stores (KROPLMxStreamRemoval: one removal ticket
// per store, one request per stream).
#pragma once

class VvsRmCommand {
 public:
  static void Help();
  // The exit code: 0 every document removed; 1 a vault path the index does not hold, a
  // stream a store could not remove (its document kept), or an index or store that
  // cannot be used; 2 a usage error (a folder without -r among them: nothing removed).
  static int Run(int argc, char** argv);
};
