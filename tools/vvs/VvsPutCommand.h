// VvsPutCommand: `vvs put [--large] [--transaction] [--json] FILE...`.
#pragma once

class VvsPutCommand {
 public:
  static void Help();
  // The exit code: 0 every file stored, 1 a file was not, 2 a usage error.
  static int Run(int argc, char** argv);
};
