// VvsVerifyCommand: `vvs verify [--json] [VAULT-PATH...]`: reads every named document's
// stream back through a checksummed checkout into a sink that writes nothing
// (VvsCountingSink) and reports each stream that is damaged or missing.
// `vvs verify --orphans [--adopt]`: the streams of puts that died before they recorded
// them (VvsOrphans), listed, and with --adopt recorded.
#pragma once

class VvsVerifyCommand {
 public:
  static void Help();
  // The exit code: 0 every stream read back whole and as recorded (--orphans: no stream
  // left to record, or all adopted); 1 a stream damaged or missing, a vault path the
  // index does not hold, an index or store that cannot be used (--orphans: an orphan
  // or superseded stream without --adopt, one damaged or unchecked); 2 a usage error.
  static int Run(int argc, char** argv);
};
