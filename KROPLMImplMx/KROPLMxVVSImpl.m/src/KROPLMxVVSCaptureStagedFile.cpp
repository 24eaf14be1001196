/*
 * Pairs a final path with a process-unique temporary name, then either renames the written file
 * onto that path or deletes it on destruction, depending on whether Commit succeeded.
 */
#include "KROPLMxVVSCaptureStagedFile.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "KROExceptionResult.h"
#include "KROFile.h"

namespace {
std::atomic<unsigned long> g_stagedSequence{0};
}  // namespace

KROPLMxVVSCaptureStagedFile::KROPLMxVVSCaptureStagedFile(const KROUnicodeString& finalPath)
    : _finalPath(finalPath), _tempPath(finalPath) {
  // With final path a/b.bin, process 812 and counter 0, the name becomes a/b.bin.812.0.part.
  _tempPath.Append("." + std::to_string(::getpid()) + "." +
                   std::to_string(g_stagedSequence.fetch_add(1)) + ".part");
}

KROPLMxVVSCaptureStagedFile::~KROPLMxVVSCaptureStagedFile() {
  // Absent when nothing was written yet; nothing else to do then.
  if (!_committed) KRODeleteFile(_tempPath);
}

HRESULT KROPLMxVVSCaptureStagedFile::Commit() {
  try {
    const std::string from = KRONativePath(_tempPath);
    const std::string to = KRONativePath(_finalPath);
    // Only a suffix differs, so both names share a directory and the rename never crosses file
    // systems.
    if (std::rename(from.c_str(), to.c_str()) != 0) return E_FAIL;
    _committed = true;
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
