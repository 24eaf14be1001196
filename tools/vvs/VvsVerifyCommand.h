// VvsVerifyCommand: `vvs verify [--json] [VAULT-PATH...]`: reads every named document's
// stream back through a checksummed checkout into a sink that writes nothing
// (VvsCountingSink) and reports each stream that is damaged or missing.
#pragma once

class VvsVerifyCommand {
 public:
  static void Help();
  // The exit code: 0 every stream read back whole and as recorded; 1 a stream damaged or
  // missing, a vault path the index does not hold, or an index or store that cannot be
  // used; 2 a usage error.
  static int Run(int argc, char** argv);
};
