// KROFileSteps: the system steps of writing a file crash-safely (KROAtomicFile), one
// virtual method each. The methods forward to KROFileSystem and KROFileDescriptor, so a
// test derives from this class and overrides one step to make it fail; the product uses
// System(). Failures are those functions' codes. Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <string>

#include "KROFileDescriptor.h"
#include "KROFileSystem.h"
#include "KROSystem_export.h"
#include "KROTypes.h"

class KROSYSTEM_EXPORT KROFileSteps {
 public:
  virtual ~KROFileSteps() = default;

  // The steps of the system; lives as long as the process.
  static KROFileSteps& System();

  // KROFileSystem::CreateTemporary.
  virtual HRESULT CreateTemporary(const std::string& directory,
                                  const KROFileSystem::Temporary& form, KROFileDescriptor& file,
                                  std::string& path);
  // KROFileSystem::CreateAnonymous, LinkAnonymous and LinkTemporary.
  virtual HRESULT CreateAnonymous(const std::string& directory,
                                  const KROFileSystem::Temporary& form, KROFileDescriptor& file);
  virtual HRESULT LinkAnonymous(const KROFileDescriptor& file, const std::string& path);
  virtual HRESULT LinkTemporary(const KROFileDescriptor& file, const std::string& directory,
                                const KROFileSystem::Temporary& form, std::string& path);
  // KROFileDescriptor::WriteAll, Sync and Close.
  virtual HRESULT Write(KROFileDescriptor& file, const void* data, std::size_t size);
  virtual HRESULT Sync(KROFileDescriptor& file);
  virtual HRESULT Close(KROFileDescriptor& file);
  // KROFileSystem::RenameTemporary.
  virtual HRESULT Place(const std::string& temporary, const std::string& target, bool replace);
  // KROFileSystem::SyncDirectory.
  virtual HRESULT SyncDirectory(const std::string& directory);
};
