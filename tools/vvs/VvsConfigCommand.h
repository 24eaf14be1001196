// vvs config: the settings in force and where each comes from; writing the large-file
// roots.
#pragma once

class VvsConfigCommand {
 public:
  static int Run(int argc, char** argv);
  static void Help();
};
