// VvsCatCommand: `vvs cat URL` — one stream to standard output, downloaded from its
// store straight into it (VvsDescriptorSink), checked on the way.
#pragma once

class VvsCatCommand {
 public:
  static void Help();
  // The exit code: 0 the whole stream was written, 1 it was not, 2 a usage error, 3
  // wrong settings; the reader of standard output gone ends the process with 141.
  static int Run(int argc, char** argv);
};
