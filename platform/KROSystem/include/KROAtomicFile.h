// KROAtomicFile: one file written under its final name whole or not at all.
//
// Begin makes a new private file beside the target, in one of two forms. With the
// anonymous option, where the file system offers it, a file without a name
// (KROFileSystem::CreateAnonymous, O_TMPFILE): making it takes no lock on the folder's
// entries, nothing of it is visible before Commit, and a crash before Commit leaves
// nothing at all (within a kReplace Commit over an existing file it has a temporary name
// for a moment, swept as the named ones are). Otherwise, or where the system offers none, a named
// temporary (KROFileSystem::CreateTemporary: a KROTempName registered as this process's, O_EXCL;
// what a crash leaves is swept later, see KROTempSweep). Either is of mode 0600 unless
// the options say otherwise. Write (or the caller, through File) fills it; Commit syncs
// it, closes it and gives it the target's name in one step, then syncs the folder. The
// name is given by a rename of the named temporary over the target, or, for kNoReplace,
// in a way that never replaces an existing file (KROFileSystem::PlaceFile); an anonymous
// file is linked under the name (which never replaces: kNoReplace stops there), and for
// kReplace, when the name is taken, linked under a temporary name that is then renamed
// over the target. Until the name is given the target is untouched: a failure at any
// step before, Abandon, or an object destroyed before Commit leaves no temporary behind.
// A failure of the folder's sync comes after: Commit reports it with Placed() true (the
// new file is under the name, which a crash may still take back); the caller decides.
//
// Failures: the codes of KROFileSystem and KROFileDescriptor (KROResultFromErrno's:
// STG_E_FILENOTFOUND for a missing folder, STG_E_ACCESSDENIED, STG_E_MEDIUMFULL, ...);
// STG_E_FILEALREADYEXISTS when kNoReplace finds the name taken (the target is left as it
// is); STG_E_INVALIDFUNCTION for a call out of order; E_OUTOFMEMORY. After a failure
// FailedStep names the step and the file in words, for a message
// (KRODescribeFailure(FailedStep(), hr)). No method throws.
//
// The system steps go through a KROFileSteps (by default KROFileSteps::System(), not
// owned, outliving the object), which a test overrides to fail one. One object, one file
// at a time; not thread-safe; distinct objects are independent.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "KROFileDescriptor.h"
#include "KROFileSteps.h"
#include "KROFileSystem.h"
#include "KROSystem_export.h"
#include "KROTypes.h"

class KROSYSTEM_EXPORT KROAtomicFile {
 public:
  enum class Placing {
    kReplace,    // an existing file under the name is replaced, atomically
    kNoReplace,  // an existing name is never replaced: STG_E_FILEALREADYEXISTS
  };
  struct Options {
    Placing placing = Placing::kReplace;
    // Sync the file's bytes before it gets the name (off: the caller makes them durable
    // otherwise, or needs no durability).
    bool syncFile = true;
    // Sync the folder after, so that the name itself survives a crash.
    bool syncDirectory = true;
    // Write into an anonymous file where the file system offers one (see above).
    bool anonymous = false;
    // The temporary's name and mode (by default ".tmp-<owner tag>", 0600); an anonymous
    // file has the mode, and the name only while kReplace renames it over the target.
    KROFileSystem::Temporary temporary;
  };

  explicit KROAtomicFile(KROFileSteps& steps = KROFileSteps::System()) : _steps(steps) {}
  // Removes the temporary when Commit did not give it the name.
  ~KROAtomicFile();
  KROAtomicFile(const KROAtomicFile&) = delete;
  KROAtomicFile& operator=(const KROAtomicFile&) = delete;

  // Makes the temporary for target (a native path; its folder must exist), open for
  // reading and writing. STG_E_INVALIDFUNCTION while another file of this object is in
  // progress.
  HRESULT Begin(const std::string& target, const Options& options);
  // Appends size bytes to the temporary. On failure the temporary is removed.
  HRESULT Write(const void* data, std::size_t size);
  // The temporary's descriptor between Begin and Commit (not open otherwise), for callers
  // that fill or read it another way; they must not close or release it.
  KROFileDescriptor& File() { return _file; }
  // The named temporary's path between Begin and Commit; empty otherwise, and for an
  // anonymous file, which has none.
  const std::string& TemporaryPath() const { return _temporary; }
  // Syncs, closes and places the temporary, then syncs the folder, as the options say.
  HRESULT Commit();
  // True once Commit gave the file the target's name (also when the folder sync failed).
  bool Placed() const { return _placed; }
  // Removes the temporary (nothing when there is none); the target is untouched.
  void Abandon();
  // What the last failure was doing, naming the file ("cannot write <temporary>"); empty
  // when nothing failed.
  const std::string& FailedStep() const { return _failedStep; }

 private:
  // Gives the anonymous file held open by file the target's name, as the options say.
  HRESULT NameAnonymous(const KROFileDescriptor& file);
  // Fail for a write to the temporary, naming it.
  HRESULT FailWriting(HRESULT hr);
  // Notes the failed step (words, joined), abandons the file and returns hr.
  HRESULT Fail(HRESULT hr, std::initializer_list<std::string_view> words);

  KROFileSteps& _steps;
  Options _options;
  std::string _target;
  std::string _directory;
  std::string _temporary;  // the named temporary, when there is one
  KROFileDescriptor _file;
  bool _begun = false;      // between Begin and the end of Commit or Abandon
  bool _anonymous = false;  // the file of this Begin has no name
  bool _placed = false;
  std::string _failedStep;
};
