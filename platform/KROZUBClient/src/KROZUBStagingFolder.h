// KROZUBStagingFolder: the private folder of one large-file request under a staging
// root: <root>/<marker>/<owner tag> (KROTempName, no prefix). The folder <root>/<marker>
// is shared by all requests and created when missing; the request folder is new (never
// an existing one) and is removed with everything in it when the object is destroyed,
// whatever happened, or by an interruption (KROTempRegistry). The first request of a
// process under a root sweeps the request folders dead processes left (KROTempSweep).
// Not thread-safe; distinct objects may be used on different threads.
#pragma once

#include <string>

#include "KROTypes.h"

class KROZUBStagingFolder {
 public:
  KROZUBStagingFolder() = default;
  ~KROZUBStagingFolder();
  KROZUBStagingFolder(const KROZUBStagingFolder&) = delete;
  KROZUBStagingFolder& operator=(const KROZUBStagingFolder&) = delete;

  // Creates the request folder under root (a native path that must exist). On failure
  // error holds the reason and nothing was created but, perhaps, <root>/<marker>.
  HRESULT Create(const std::string& root, const std::string& marker, std::string& error);

  // The native path of the request folder.
  const std::string& Path() const { return _path; }
  // The request folder relative to the root: "<marker>/<unique name>".
  const std::string& Relative() const { return _relative; }

 private:
  std::string _path;
  std::string _relative;
};
