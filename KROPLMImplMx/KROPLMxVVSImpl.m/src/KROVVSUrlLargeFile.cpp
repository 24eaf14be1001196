/*
 * Makes and reads "largefile" URLs, whose body holds four root directories and a relative path in
 * one token. Create takes the roots from the process-wide settings and has BuildLFInfoToken write
 * the body. GetFullPath cuts the body up again and joins a root with the relative path, and
 * GetFileInfo splits that result into directory and file name. Both readers use the roots stored
 * in the URL, not the current settings, and append to their outputs, so a caller wanting the bare
 * value passes empty strings.
 */
#include "KROVVSUrlLargeFile.h"

#include <utility>

#include "KROExceptionResult.h"
#include "KROFile.h"
#include "KROPLMxTracing.h"
#include "KROVVSUrlLargeFileToken.h"
#include "LFRootDirWrapper.h"

namespace {

constexpr std::string_view kTokenStart = "LFInfo(";

KROUnicodeString WithBackslashes(KROUnicodeString field) {
  field.ReplaceAll("/", "\\");
  return field;
}

}  // namespace

HRESULT KROVVSUrlLargeFile::Create(const KROUnicodeString& relativePath, KROVVSUrl& url) {
  try {
    LFRootDirWrapper settings;
    HRESULT hr = LFRootDirWrapper::GetInstanceWrapper(settings);
    if (FAILED(hr)) return hr;
    KROUnicodeString body;
    hr = BuildLFInfoToken(settings, relativePath, body);
    if (FAILED(hr)) return hr;
    // Assigned only after the settings were read and the body was built, so a failure in either
    // step leaves url as it was.
    url = KROVVSUrl(KROOmxKeyString("largefile"), KROOmxKeyString(""), body);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

bool KROVVSUrlLargeFile::IsLFInfoExist(const KROVVSUrl& url) {
  // Looks for the token's start anywhere in the body and checks nothing after it, so true does not
  // promise that GetFullPath can read the fields.
  return url.GetBody().SearchSubString(kTokenStart) >= 0;
}

HRESULT KROVVSUrlLargeFile::GetFullPath(KROVVSUrl& url, KROUnicodeString& fullPath,
                                        KROUnicodeString& rootDirectory,
                                        KROUnicodeString& relativePath) {
  try {
    const KROUnicodeString& body = url.GetBody();
    const int start = body.SearchSubString(kTokenStart);
    if (start < 0) return E_FAIL;
    const int s = start + static_cast<int>(kTokenStart.size());
    // Four "," and then the first ")": a "," in the relative path stays in it, a ")"
    // in it ends it.
    const int c1 = body.SearchSubString(",", s);
    if (c1 < 0) return E_FAIL;
    const int c2 = body.SearchSubString(",", c1 + 1);
    if (c2 < 0) return E_FAIL;
    const int c3 = body.SearchSubString(",", c2 + 1);
    if (c3 < 0) return E_FAIL;
    const int c4 = body.SearchSubString(",", c3 + 1);
    if (c4 < 0) return E_FAIL;
    const int e = body.SearchSubString(")", c4 + 1);
    if (e < 0) return E_FAIL;

    // Extract takes the first and last positions, both included. In
    // "LFInfo(/u/w,/u/s,C:/w,C:/s,a/b.txt)" s is 7, the commas are at 11, 16, 21 and 26, and ")"
    // is at 34: unixWorking is 7 to 10, "/u/w", and relative is 27 to 33, "a/b.txt", stored as
    // "a\b.txt".
    const KROUnicodeString unixWorking = body.Extract(s, c1 - 1);
    const KROUnicodeString unixStaging = body.Extract(c1 + 1, c2 - 1);
    const KROUnicodeString windowsWorking = WithBackslashes(body.Extract(c2 + 1, c3 - 1));
    const KROUnicodeString windowsStaging = WithBackslashes(body.Extract(c3 + 1, c4 - 1));
    const KROUnicodeString relative = WithBackslashes(body.Extract(c4 + 1, e - 1));

    KROUnicodeString joined;
    // Only the Windows working root enters the path; the Unix roots and the Windows staging root
    // are read just for the trace below.
    KROMakePath(windowsWorking, relative, joined);

    // Outputs are appended to; all three are built first so that running out of memory
    // leaves them as they were.
    KROUnicodeString newFullPath = fullPath + joined;
    KROUnicodeString newRoot = rootDirectory + windowsWorking;
    KROUnicodeString newRelative = relativePath + relative;
    fullPath = std::move(newFullPath);
    rootDirectory = std::move(newRoot);
    relativePath = std::move(newRelative);

    KROPLMxTracing::TraceOption.TraPrint(
        "KROVVSUrlLargeFile::GetFullPath FullPath :<%s>\n LFRootDir Identifier :<%s>\n "
        "RelativeFullPath :<%s> \n LFPathSDWindows :<%s> \nLFPathWDWindows :<%s> \n "
        "LFPathWDUnix :<%s> \nLFPathSDUnix :<%s>\n",
        fullPath.ConvertToChar(), body.ConvertToChar(), relative.ConvertToChar(),
        windowsStaging.ConvertToChar(), windowsWorking.ConvertToChar(), unixWorking.ConvertToChar(),
        unixStaging.ConvertToChar());
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROVVSUrlLargeFile::GetFileInfo(KROVVSUrl& url, KROUnicodeString& /*unused*/,
                                        KROUnicodeString& directory, KROUnicodeString& fileName) {
  try {
    KROUnicodeString fullPath, root, relative;
    // The three strings start empty, so the appended results are the plain values. A failure code
    // from GetFullPath, lack of memory included, becomes E_FAIL.
    if (FAILED(GetFullPath(url, fullPath, root, relative))) return E_FAIL;
    KROUnicodeString dirPart, namePart;
    KROSplitPath(fullPath, dirPart, namePart);
    KROUnicodeString newDirectory = directory + dirPart;
    KROUnicodeString newFileName = fileName + namePart;
    directory = std::move(newDirectory);
    fileName = std::move(newFileName);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
