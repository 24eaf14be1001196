// KROAtomicFile: one file written under its final name whole or not at all.
//
// Begin makes a new private temporary beside the target (KROFileSystem::CreateTemporary:
// a KROTempName registered as this process's, O_EXCL, mode 0600 unless the options say
// otherwise); Write (or the caller, through Descriptor) fills it; Commit syncs it, closes
// it and gives it the target's name in one step (KROFileSystem::PlaceFile: a rename over
// the target, or, for kNoReplace, a name that never replaces an existing file), then
// syncs the folder. Until the name is given the target is untouched: a failure at any
// step before, Abandon, or an object destroyed before Commit removes the temporary. A
// failure of the folder's sync comes after: Commit reports it with Placed() true (the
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
    // The temporary's name and mode (by default ".tmp-<owner tag>", 0600).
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
  // The temporary's descriptor and path between Begin and Commit (not open and empty
  // otherwise), for callers that fill or read it another way; they must not close or
  // release it.
  KROFileDescriptor& File() { return _file; }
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
  // Notes the failed step (words, joined), abandons the file and returns hr.
  HRESULT Fail(HRESULT hr, std::initializer_list<std::string_view> words);

  KROFileSteps& _steps;
  Options _options;
  std::string _target;
  std::string _directory;
  std::string _temporary;
  KROFileDescriptor _file;
  bool _placed = false;
  std::string _failedStep;
};
