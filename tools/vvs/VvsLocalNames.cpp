/*
 * Maps vault paths to names the target file system can hold. ForFolder shortens a path part by
 * part; ForDocuments runs each document through it, then renames those whose path is also needed
 * as a folder. The tags depend only on the vault name or path, so repeated restores with the same
 * limit and set of paths give the same names.
 */
#include "VvsLocalNames.h"

#include <algorithm>
#include <set>

#include "KROMD5.h"
#include "KROMD5Builder.h"

namespace {

std::string Tag(const std::string& text) {
  KROMD5Builder builder;
  KROMD5 digest;
  if (FAILED(builder.Update(text.data(), text.size())) || FAILED(builder.Finish(digest)))
    return "00000000";
  return digest.ToHex().substr(0, 8);
}

// The bytes of text up to at most size, not cutting a UTF-8 sequence.
std::string Prefix(const std::string& text, std::size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  // text[size] is the first byte left out; while it is a continuation byte (10xxxxxx) the cut
  // moves back. Cutting "é" (C3 A9) at 1 gives 0, dropping the character whole.
  return text.substr(0, size);
}

}  // namespace

std::string VvsLocalNames::Shortened(const std::string& name, std::size_t nameMax) {
  if (name.size() <= nameMax) return name;
  // Taken over the full name, so long names that share their start still differ.
  const std::string tag = "~" + Tag(name);
  std::string extension;
  const std::size_t dot = name.rfind('.');
  // The 16 bytes include the dot, and a leading dot starts no extension. With nameMax 255, a
  // 300-byte name ending in ".pdf" keeps 255 - 9 - 4 = 242 bytes of its start.
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16) extension = name.substr(dot);
  const std::size_t room =
      nameMax > tag.size() + extension.size() ? nameMax - tag.size() - extension.size() : 0;
  return Prefix(name, room) + tag + extension;
}

VvsLocalNames::Name VvsLocalNames::ForFolder(const std::string& folder, std::size_t nameMax) {
  Name name;
  bool shortened = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = folder.find('/', start);
    const std::string part =
        folder.substr(start, slash == std::string::npos ? slash : slash - start);
    const std::string local = Shortened(part, nameMax);
    shortened = shortened || local != part;
    name.local += (start == 0 ? "" : "/") + local;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (shortened)
    name.reason = "a name longer than this file system's " + std::to_string(nameMax) + " bytes";
  return name;
}

std::vector<VvsLocalNames::Name> VvsLocalNames::ForDocuments(
    const std::vector<std::string>& documents, const std::vector<std::string>& folders,
    std::size_t nameMax) {
  std::set<std::string> madeFolders(folders.begin(), folders.end());
  for (const std::string& path : documents) {
    // Adds each proper parent: "a/b/c" gives "a" and "a/b", but not itself.
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
      madeFolders.insert(path.substr(0, slash));
  }
  std::vector<Name> names;
  names.reserve(documents.size());
  for (const std::string& path : documents) {
    Name name = ForFolder(path, nameMax);
    // Looked up by vault path, not local name. With "x" and "x/y" both put, "x" is renamed and
    // "x/y" keeps its folder.
    if (madeFolders.count(path) != 0) {
      const std::size_t slash = name.local.rfind('/');
      const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
      const std::string tag = "~" + Tag(path);
      const std::string last = name.local.substr(start);
      // The last part is cut again to make room for the tag, as it may already fill nameMax. The
      // tag goes after the extension: "x.txt" becomes "x.txt~" and eight digits.
      name.local = name.local.substr(0, start) +
                   Prefix(last, nameMax > tag.size() ? nameMax - tag.size() : 0) + tag;
      // Replaces a reason of shortening when both apply.
      name.reason = "a folder of that name is restored too";
    }
    names.push_back(std::move(name));
  }
  return names;
}
