/*
 * Passes the steps of writing a file through a temporary on to KROFileSystem or to the descriptor,
 * and keeps no state between them. A file from CreateAnonymous has no name until one of the link
 * steps gives it one, so its descriptor must stay open until then.
 */
#include "KROFileSteps.h"

KROFileSteps& KROFileSteps::System() {
  // Built on the first call, which C++ makes safe between threads; all callers share it.
  static KROFileSteps steps;
  return steps;
}

HRESULT KROFileSteps::CreateTemporary(const std::string& directory,
                                      const KROFileSystem::Temporary& form, KROFileDescriptor& file,
                                      std::string& path) {
  return KROFileSystem::CreateTemporary(directory, form, file, path);
}

// S_FALSE means no anonymous file can be made here. SUCCEEDED accepts that too, so compare with
// S_FALSE before using file.
HRESULT KROFileSteps::CreateAnonymous(const std::string& directory,
                                      const KROFileSystem::Temporary& form,
                                      KROFileDescriptor& file) {
  return KROFileSystem::CreateAnonymous(directory, form, file);
}

HRESULT KROFileSteps::LinkAnonymous(const KROFileDescriptor& file, const std::string& path) {
  return KROFileSystem::LinkAnonymous(file, path);
}

HRESULT KROFileSteps::LinkTemporary(const KROFileDescriptor& file, const std::string& directory,
                                    const KROFileSystem::Temporary& form, std::string& path) {
  return KROFileSystem::LinkTemporary(file, directory, form, path);
}

HRESULT KROFileSteps::Write(KROFileDescriptor& file, const void* data, std::size_t size) {
  return file.WriteAll(data, size);
}

HRESULT KROFileSteps::Sync(KROFileDescriptor& file) { return file.Sync(); }

HRESULT KROFileSteps::Close(KROFileDescriptor& file) { return file.Close(); }

// Without replace, a taken target gives STG_E_FILEALREADYEXISTS, and the temporary stays in place
// and registered.
HRESULT KROFileSteps::Place(const std::string& temporary, const std::string& target, bool replace) {
  return KROFileSystem::RenameTemporary(temporary, target, replace);
}

HRESULT KROFileSteps::SyncDirectory(const std::string& directory) {
  return KROFileSystem::SyncDirectory(directory);
}
