// VvsDemoCommand: `vvs demo [--dir DIR] [--keep]` — the module's main job on a
// throwaway workspace with the embedded local stores, no configuration needed.
#pragma once

class VvsDemoCommand {
 public:
  static void Help();
  // The exit code: 0 when every step succeeded and every byte was verified, 1 when not,
  // 2 on a usage error.
  static int Run(int argc, char** argv);
};
