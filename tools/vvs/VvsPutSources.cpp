/*
 * Builds the lists of files and folders a put works from. Collect checks the arguments in turn,
 * gives them vault paths through VaultPathOf and hands folders to Walk, which calls itself for
 * subfolders; Entry fills in the attributes of both. Afterwards Collect looks for files that share
 * a vault path. AddStandardInput is the other way in and adds one file without touching the roots.
 */
#include "VvsPutSources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "VvsFileAttributes.h"

namespace fs = std::filesystem;

namespace {

std::string WhySkipped(const struct stat& info) {
  return S_ISLNK(info.st_mode) ? "a symbolic link, not followed; skipped"
                               : "not a regular file or a folder; skipped";
}

// Avoids a double slash: "doc/" and "a" give "doc/a", as do "doc" and "a".
std::string Below(const std::string& given, const std::string& name) {
  return !given.empty() && given.back() == '/' ? given + name : given + "/" + name;
}

// The argument as given when it is relative and does not climb, else its last name;
// "" when it has none ("/").
std::string VaultPathOf(const std::string& argument) {
  // Normalising turns "docs/../a.txt" into "a.txt" but keeps a trailing slash, so "doc/" has no
  // filename and its parent path "doc" is taken.
  fs::path given = fs::path(argument).lexically_normal();
  if (!given.has_filename()) given = given.parent_path();
  bool climbs = given.is_absolute() || given.empty() || given == ".";
  for (const fs::path& part : given) climbs = climbs || part == "..";
  if (!climbs) return given.string();
  std::error_code ec;
  // Made absolute so that "." and ".." get a real name: in /home/work, "." gives "work" and "../x"
  // gives "x".
  fs::path absolute = fs::absolute(argument, ec).lexically_normal();
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  const std::string name = absolute.filename().string();
  return name == ".." || name == "." ? std::string() : name;
}

// The process's umask, as the system reports it: reading it with umask(2) would change
// it for a moment under the other threads. 022 when it cannot be read.
std::uint32_t Umask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) != 0) continue;
    try {
      // Read as octal: 0022 leaves 0644 of the mode 0666. Text that is no number throws and leads
      // to the default below.
      return static_cast<std::uint32_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777u;
    } catch (const std::exception&) {
      break;
    }
  }
  return 022;
}

}  // namespace

VvsPutFile VvsPutSources::Entry(const std::string& given, const std::string& vaultPath,
                                const struct stat& info) {
  VvsPutFile file;
  file.given = given;
  file.vaultPath = vaultPath;
  file.size = static_cast<std::uint64_t>(info.st_size);
  file.mode = VvsFileAttributes::Mode(info);
  file.mtimeNs = VvsFileAttributes::ModifiedNs(info);
  return file;
}

// Depth first, the folder itself before what it holds. A failure is added to problems and the walk
// goes on with the next entry, so one run reports them all.
bool VvsPutSources::Walk(const std::string& given, const std::string& vaultPath,
                         const struct stat& folder, VvsProblems& problems) {
  _folders.push_back(Entry(given, vaultPath, folder));
  // The size the system gives for a folder says nothing about the bytes it holds.
  _folders.back().size = 0;
  std::vector<std::string> names;
  std::error_code ec;
  // ec is tested at the start and after each step, so a listing that breaks off halfway is
  // reported below, not taken as complete.
  for (fs::directory_iterator it(given, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  if (ec) {
    problems.emplace_back(given, "cannot read the folder (" + ec.message() + ")");
    return false;
  }
  // In name order, so that a put of the same tree always lists it the same way.
  std::sort(names.begin(), names.end());
  bool walked = true;
  for (const std::string& name : names) {
    const std::string path = Below(given, name);
    struct stat info {};
    // lstat describes a link itself, not its target, so a link to a folder is skipped and cannot
    // lead the walk in circles.
    if (::lstat(path.c_str(), &info) != 0) {
      problems.emplace_back(path, std::string("cannot be read (") + std::strerror(errno) + ")");
      walked = false;
    } else if (S_ISDIR(info.st_mode)) {
      // Walk stands before walked in the condition, so a subfolder is still visited after an
      // earlier failure.
      walked = Walk(path, vaultPath + "/" + name, info, problems) && walked;
    } else if (S_ISREG(info.st_mode)) {
      _files.push_back(Entry(path, vaultPath + "/" + name, info));
    } else {
      _skipped.emplace_back(path, WhySkipped(info));
    }
  }
  return walked;
}

void VvsPutSources::AddStandardInput(const std::string& vaultPath, const std::string& spooled,
                                     std::uint64_t size) {
  VvsPutFile file;
  file.given = "-";
  file.vaultPath = vaultPath;
  file.size = size;
  file.mode = 0666u & ~Umask();
  file.mtimeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  // The bytes are read from the spooled file, as the given name "-" is no path to them.
  file.source = spooled;
  _files.push_back(std::move(file));
}

bool VvsPutSources::Collect(const std::vector<std::string>& arguments, bool recursive,
                            std::string& usage, VvsProblems& problems) {
  // The caller may pass problems that already has entries; only those added here make Collect
  // fail.
  const std::size_t before = problems.size();
  for (const std::string& argument : arguments) {
    struct stat info {};
    if (::lstat(argument.c_str(), &info) != 0) {
      problems.emplace_back(argument,
                            errno == ENOENT ? std::string("no such file") : std::strerror(errno));
      // A path that cannot be read does not stop the loop, so all such paths are reported
      // together; a usage error returns at once.
      continue;
    }
    std::string name = VaultPathOf(argument);
    if (name.empty()) {
      usage = "'" + argument + "' has no name to store it under; name the files it holds";
      return false;
    }
    if (S_ISDIR(info.st_mode) && !recursive) {
      usage = argument + ": a folder; use -r to store it with everything it holds";
      return false;
    }
    _roots.push_back(name);
    if (S_ISDIR(info.st_mode)) {
      // The result can be dropped, because a failed walk has added to problems, which the last
      // line checks.
      Walk(argument, name, info, problems);
    } else if (S_ISREG(info.st_mode)) {
      _files.push_back(Entry(argument, name, info));
    } else {
      _skipped.emplace_back(argument, WhySkipped(info));
    }
  }
  // The pointers into _files stay valid because nothing is added to it from here on.
  std::map<std::string, const VvsPutFile*> byVaultPath;
  for (const VvsPutFile& file : _files) {
    const auto [at, added] = byVaultPath.emplace(file.vaultPath, &file);
    // "a.txt" and "/tmp/a.txt" both become "a.txt", and so collide; the same argument given twice
    // does too.
    if (!added) {
      usage = at->second->given + " and " + file.given + " would both be stored as " +
              file.vaultPath + "; put them one at a time";
      return false;
    }
  }
  return problems.size() == before;
}
