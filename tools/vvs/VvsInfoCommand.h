// VvsInfoCommand: `vvs info` — what the component answers about itself.
#pragma once

class VvsInfoCommand {
 public:
  static void Help();
  static int Run(int argc, char** argv);
};
