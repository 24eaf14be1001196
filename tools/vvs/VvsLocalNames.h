// VvsLocalNames: where the documents and folders of a restore go under the target
// folder.
//
// A vault path is used as it is ("doc/a/b" is written to DIR/doc/a/b) unless it cannot
// be here: a name longer than the target file system's longest (nameMax bytes) is
// shortened (its start, "~", eight hex digits of its MD5 and its extension, cut at a
// character boundary), and a document whose path is also a folder of the restore (a file
// "x" and a file "x/y" were both put) gets "~" and eight hex digits of its path's MD5
// added. The same name always becomes the same other name, so a folder's shortened name
// is the same for everything under it. Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class VvsLocalNames {
 public:
  struct Name {
    std::string local;   // "/"-separated, relative to the target folder
    std::string reason;  // why it is not the vault path; "" when it is
  };

  // The local name of each of documents (sorted by vault path), in order. folders are
  // the folders the restore makes besides those the documents' paths imply.
  static std::vector<Name> ForDocuments(const std::vector<std::string>& documents,
                                        const std::vector<std::string>& folders,
                                        std::size_t nameMax);
  // The local name of a folder.
  static Name ForFolder(const std::string& folder, std::size_t nameMax);

 private:
  static std::string Shortened(const std::string& name, std::size_t nameMax);
};
