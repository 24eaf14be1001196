// LFRootDirWrapper: the four large-file roots (working and staging, each as Unix and as
// Windows machines see them) and the kind of the large-file server.
//
// One process-wide instance is read on first use, from the environment first and the
// settings repository "LargeFile" second; callers receive copies. After a successful
// reading nothing is read again for the life of the process; the instance is never
// freed. Objects themselves are plain values: not to be shared between threads while
// one of them writes.
#pragma once

#include <cstdint>

#include "KROPLMxVVSImpl_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROPLMXVVSIMPL_EXPORT LFRootDirWrapper {
 public:
  // 1: the server reaches the roots through their Unix names (also anything not 2);
  // 2: through their Windows names.
  enum KROServerType : std::int32_t { UnixServer = 1, WindowsServer = 2 };

  // Five empty strings, server type UnixServer.
  LFRootDirWrapper();
  // The four roots in this order and the server type; prefix empty.
  LFRootDirWrapper(KROUnicodeString& unixWorking, KROUnicodeString& unixStaging,
                   KROUnicodeString& windowsWorking, KROUnicodeString& windowsStaging,
                   KROServerType& serverType);
  LFRootDirWrapper(const LFRootDirWrapper& other);
  // Copies all six fields; unchanged if a copy runs out of memory (std::bad_alloc).
  LFRootDirWrapper& operator=(const LFRootDirWrapper& other);
  virtual ~LFRootDirWrapper();

  // Copies the process-wide instance into wrapper, reading the settings first if they
  // have not been read successfully yet. On failure returns the reading's code (E_FAIL
  // when a value is missing, E_OUTOFMEMORY) and leaves wrapper untouched; the next call
  // reads again, seeing any change made in between. Thread-safe: concurrent first
  // calls read once, and no copy is taken before the instance is complete.
  static HRESULT GetInstanceWrapper(LFRootDirWrapper& wrapper);

  KROUnicodeString getUnixLFRootWorkingDir() const;
  KROUnicodeString getUnixLFRootStagingDir() const;
  KROUnicodeString getWindowsLFRootWorkingDir() const;
  KROUnicodeString getWindowsLFRootStagingDir() const;
  KROUnicodeString getPrefix() const;  // always empty
  KROServerType getServerType() const;

  // Change this object only, never the process-wide instance.
  void setUnixLFRootWorkingDir(KROUnicodeString& value);
  void setUnixLFRootStagingDir(KROUnicodeString& value);
  void setWindowsLFRootWorkingDir(KROUnicodeString& value);
  void setWindowsLFRootStagingDir(KROUnicodeString& value);

 private:
  static HRESULT _CreateStaticInstance();

  KROUnicodeString _unixWorking;
  KROUnicodeString _unixStaging;
  KROUnicodeString _windowsWorking;
  KROUnicodeString _windowsStaging;
  KROUnicodeString _prefix;
  KROServerType _serverType = UnixServer;

  static LFRootDirWrapper* _Wrapper;
};
