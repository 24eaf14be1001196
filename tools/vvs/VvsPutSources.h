// VvsPutSources: the files a put names, folders walked, each with its vault path.
//
// The vault path of a path named on the command line is that path as given, when it is
// relative and does not climb ("docs/a.txt"), else its last name (`vvs put /tmp/a.txt`
// gives "a.txt", `vvs put -r .` names the files after the current folder); a folder's
// files keep the structure below it: `vvs put -r doc` gives doc/a/b the vault path
// "doc/a/b". Symbolic links are never followed, neither named nor met in a folder: they
// are skipped and reported, as are other entries that are neither a regular file nor a
// folder (pipes, sockets, devices). Not thread-safe.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VvsProblems.h"

// A file, or a folder walked (size 0).
struct VvsPutFile {
  std::string given;      // as the user would name it: the argument, or below it
  std::string vaultPath;  // "/"-separated
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits
  std::int64_t mtimeNs = 0;
  // Where its bytes are read when not at given: the spooled standard input ("-").
  std::string source;
};

class VvsPutSources {
 public:
  // Walks the arguments (into folders only when recursive). False with usage set for a
  // folder named without recursive, a path with no name ("/"), or two files of one
  // vault path; false with problems added for a path that does not exist or a folder
  // that cannot be read. Skipped() lists what was skipped, with why.
  bool Collect(const std::vector<std::string>& arguments, bool recursive, std::string& usage,
               VvsProblems& problems);

  // Standard input, spooled to the file spooled (VvsSpooledInput), as a file of the
  // put: given "-", stored under vaultPath (checked by the caller), with mode 0666 less
  // the umask (less 022 when the umask cannot be read) and modified now.
  void AddStandardInput(const std::string& vaultPath, const std::string& spooled,
                        std::uint64_t size);

  const std::vector<VvsPutFile>& Files() const { return _files; }
  // Every folder walked, the folders named included, each before what it holds.
  const std::vector<VvsPutFile>& Folders() const { return _folders; }
  const VvsProblems& Skipped() const { return _skipped; }
  // The vault path of each argument: the index holds nothing else that a put may match.
  const std::vector<std::string>& Roots() const { return _roots; }

 private:
  bool Walk(const std::string& given, const std::string& vaultPath, const struct stat& info,
            VvsProblems& problems);
  static VvsPutFile Entry(const std::string& given, const std::string& vaultPath,
                          const struct stat& info);

  std::vector<VvsPutFile> _files;
  std::vector<VvsPutFile> _folders;
  VvsProblems _skipped;
  std::vector<std::string> _roots;
};
