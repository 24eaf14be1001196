// KROZUBStagedFile: a regular file opened for reading beneath a root folder, never
// outside it, and never through a symbolic link.
//
// The root itself is taken as configured (it may be or lie under a link); from there each
// folder of the relative path is opened with O_NOFOLLOW|O_DIRECTORY from the one before,
// and the file with O_NOFOLLOW, so neither a link as the file nor a linked folder on the
// way can lead elsewhere, also when the tree changes meanwhile. The object keeps the
// file and its folder open, so the file can then be renamed or removed by its name in
// that very folder (renameat/unlinkat on Folder()). Not thread-safe.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "KROFileDescriptor.h"
#include "KROTypes.h"
#include "KROZUBStore_export.h"

class KROZUBSTORE_EXPORT KROZUBStagedFile {
 public:
  // Opens relativePath ("/"-separated, each component a plain name: not empty, ".", or
  // "..") beneath the folder root. S_OK with File(), Folder(), Name() and Status() set;
  // otherwise E_INVALIDARG for a relative path of
  // another form (an absolute one included), a symbolic link on the way or as the file,
  // a component on the way that is not a folder, a file that is not a regular file
  // (a FIFO, a device, a folder); STG_E_FILENOTFOUND for a missing root or file; other
  // system errors as codes.
  HRESULT Open(const std::string& root, std::string_view relativePath);

  KROFileDescriptor& File() { return _file; }
  int Folder() const { return _folder.Get(); }
  // The file's name in Folder().
  const std::string& Name() const { return _name; }
  // The file's status when it was opened.
  const struct stat& Status() const { return _status; }

 private:
  KROFileDescriptor _folder;
  KROFileDescriptor _file;
  std::string _name;
  struct stat _status {};
};
