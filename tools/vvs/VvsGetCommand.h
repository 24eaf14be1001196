// VvsGetCommand: `vvs get [options] --to DIR VAULT-PATH-OR-URL...`.
#pragma once

class VvsGetCommand {
 public:
  static void Help();
  // The exit code: 0 every stream arrived, 1 one did not, 2 a usage error.
  static int Run(int argc, char** argv);
};
