// VvsPutCommand: `vvs put [-r] [--always] [--large] [--transaction] [--json] PATH...`.
#pragma once

class VvsPutCommand {
 public:
  static void Help();
  // The exit code: 0 every file stored (or skipped, unchanged), 1 a file was not or the
  // index could not record it, 2 a usage error.
  static int Run(int argc, char** argv);
};
