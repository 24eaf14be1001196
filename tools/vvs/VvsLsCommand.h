// VvsLsCommand: `vvs ls [-l] [--json] [VAULT-PATH...]`.
#pragma once

class VvsLsCommand {
 public:
  static void Help();
  // The exit code: 0 listed, 1 a vault path the index does not hold or an index that
  // cannot be read, 2 a usage error.
  static int Run(int argc, char** argv);
};
