// VvsCatCommand: `vvs cat URL` — one stream to standard output, read through the lock
// bytes the vault framework opens for the URL.
#pragma once

class VvsCatCommand {
 public:
  static void Help();
  // The exit code: 0 the whole stream was written, 1 it was not, 2 a usage error.
  static int Run(int argc, char** argv);
};
