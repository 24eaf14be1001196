/*
 * Builds the body of a large-file URL from the four configured roots and a relative path, in the
 * field order that KROVVSUrlLargeFile::GetFullPath reads back by position.
 */
#include "KROVVSUrlLargeFileToken.h"

#include "KROExceptionResult.h"

namespace {

// Works on its own copy, so the caller's string keeps its backslashes: "C:\w" is written as
// "C:/w".
KROUnicodeString WithForwardSlashes(KROUnicodeString field) {
  field.ReplaceAll("\\", "/");
  return field;
}

}  // namespace

HRESULT BuildLFInfoToken(LFRootDirWrapper& settings, const KROUnicodeString& relativePath,
                         KROUnicodeString& body) {
  try {
    KROUnicodeString token("LFInfo");
    token += '(';
    token += WithForwardSlashes(settings.getUnixLFRootWorkingDir());
    token += ',';
    token += WithForwardSlashes(settings.getUnixLFRootStagingDir());
    token += ',';
    token += WithForwardSlashes(settings.getWindowsLFRootWorkingDir());
    token += ',';
    token += WithForwardSlashes(settings.getWindowsLFRootStagingDir());
    token += ',';
    token += WithForwardSlashes(relativePath);
    token += ')';
    body += token;  // one append: on failure body is unchanged
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
