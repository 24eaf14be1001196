/*
 * Copies server streams into a dump directory and writes a mapping file that pairs file URLs with
 * the URLs of their dumps. dumpURLMAndStreams drives a capture: it takes both static paths under
 * _pathsLock, lets _dumpStreams name and, if asked, copy the streams, then hands the resulting
 * texts to _dumpURLMapping. The URL lists and the texts run in parallel and are indexed from 1.
 * Dumps and mapping are written through KROPLMxVVSCaptureStagedFile and committed only once
 * complete. Both paths must have been set before a capture that has streams can succeed.
 */
#include "KROPLMxVVSCaptureServices.h"

#include <new>
#include <string>
#include <unordered_set>

#include "KROExceptionResult.h"
#include "KROFile.h"
#include "KROFileInputStreamSource.h"
#include "KROPLMxTracing.h"
#include "KROPLMxVVSCaptureStagedFile.h"
#include "KROPLMxVVSOutput.h"
#include "KROVVSUrlAndStreamManager.h"
#include "KROVVSUrlUtils.h"

KROUnicodeString KROPLMxVVSCaptureServices::_streamDumpDir;
KROUnicodeString KROPLMxVVSCaptureServices::_mappingFilePath;
std::mutex KROPLMxVVSCaptureServices::_pathsLock;
// Shared by all captures of the process and raised atomically, so concurrent captures draw
// different numbers for their generated names.
std::atomic<std::uint32_t> KROPLMxVVSCaptureServices::_generatedNameCounter{0};

namespace {

bool IsMissing(const KROVVSUrl* url) { return url == nullptr || !url->IsSet(); }

// A name the dump directory can hold as one entry of its own.
bool StaysInDumpDir(const KROUnicodeString& name) {
  // Both separators are refused whatever the platform, and ".." is refused anywhere in the name,
  // so "a..b" fails the test too.
  const std::string_view text = name.view();
  return text.find_first_of("/\\") == std::string_view::npos &&
         text.find("..") == std::string_view::npos;
}

// The dump file name of a server URL; names already taken by this capture are in used.
KROUnicodeString DumpFileName(const KROVVSUrl& serverUrl, std::unordered_set<std::string>& used,
                              std::atomic<std::uint32_t>& counter) {
  KROUnicodeString text = serverUrl.ToUnicodeString();
  text.ReplaceAll("/", "\\");
  KROUnicodeString name;
  const HRESULT hr = KROFileInputStreamSource::_getFileName(text, name);
  // A second URL yielding the same name would replace the first one's dump. With "a.prt" already
  // in used and the counter at 7, the name becomes "7.streamGenerated" and the counter moves to 8.
  if (FAILED(hr) || !StaysInDumpDir(name) || used.count(name.str()) != 0) {
    name.BuildFromNum(counter.fetch_add(1), "%u");
    name.Append(".streamGenerated");
  }
  used.insert(name.str());
  return name;
}

// Copies the server stream to the dump file through the framework, staged beside it so
// that a failed copy leaves an earlier dump of that name as it was.
HRESULT CopyToDump(const KROVVSUrl& serverUrl, const KROUnicodeString& path) {
  KROPLMxVVSCaptureStagedFile staged(path);
  KROVVSUrl stagedUrl;
  HRESULT hr = KROVVSUrlUtils::FromNativeFilePathToUrl(staged.TempPath(), stagedUrl);
  if (SUCCEEDED(hr)) hr = KROVVSUrlAndStreamManager::CopyUrlToUrl(serverUrl, stagedUrl, nullptr);
  return SUCCEEDED(hr) ? staged.Commit() : hr;
}

}  // namespace

void KROPLMxVVSCaptureServices::InitCaptureSrv(const KROUnicodeString& directory,
                                               const KROUnicodeString& name) {
  try {
    KROUnicodeString dumpDir = directory;
    // Both texts are built before the lock is taken, so running out of memory here changes neither
    // path. After the swaps the locals hold the old texts; declared before the guard, they are
    // destroyed only after it has released the lock.
    KROUnicodeString mappingPath = directory + "\\" + name;
    const std::lock_guard<std::mutex> guard(_pathsLock);
    std::swap(_streamDumpDir, dumpDir);
    std::swap(_mappingFilePath, mappingPath);
  } catch (const std::bad_alloc&) {
    // Both paths stay as they were, as the contract says.
  }
}

// Changes the directory alone: a mapping path that InitCaptureSrv built from an earlier directory
// stays as it was.
void KROPLMxVVSCaptureServices::setStreamDumpDir(const KROUnicodeString& directory) {
  try {
    KROUnicodeString dumpDir = directory;
    const std::lock_guard<std::mutex> guard(_pathsLock);
    std::swap(_streamDumpDir, dumpDir);
  } catch (const std::bad_alloc&) {
  }
}

void KROPLMxVVSCaptureServices::setMappingFile(const KROUnicodeString& path) {
  try {
    KROUnicodeString mappingPath = path;
    const std::lock_guard<std::mutex> guard(_pathsLock);
    std::swap(_mappingFilePath, mappingPath);
  } catch (const std::bad_alloc&) {
  }
}

HRESULT KROPLMxVVSCaptureServices::_dumpStreams(const KROListPtrKROVVSUrl& fileURLs,
                                                const KROListPtrKROVVSUrl& serverURLs,
                                                KROListValKROUnicodeString& dumpTexts,
                                                bool copyStreams, const KROUnicodeString& dumpDir) {
  const KROTrace& trace = KROPLMxTracing::TraceOption;
  const int count = serverURLs.Size();
  // Without a dump directory every path would land at the file system's root.
  if (count > 0 && dumpDir.IsEmpty()) {
    trace.TraPrint("KROPLMxVVSCaptureServices::_dumpStreams no dump directory set\n");
    return E_INVALIDARG;
  }
  std::unordered_set<std::string> usedNames;
  HRESULT result = S_OK;
  for (int i = 1; i <= count; ++i) {
    // An empty text is appended before anything can fail, so that dumpTexts[i] keeps belonging to
    // stream i. It is filled in only at the end of the pass, and _dumpURLMapping takes one still
    // empty as a pair to leave out.
    dumpTexts.Append(KROUnicodeString());
    const KROVVSUrl* serverUrl = serverURLs[i];
    if (IsMissing(serverUrl) || IsMissing(fileURLs[i])) {
      result = E_INVALIDARG;
      continue;
    }
    const KROUnicodeString path =
        dumpDir + "\\" + DumpFileName(*serverUrl, usedNames, _generatedNameCounter);
    KROVVSUrl dumpUrl;
    result = KROVVSUrlUtils::FromNativeFilePathToUrl(path, dumpUrl);
    if (FAILED(result)) continue;
    // Without copyStreams the name is still chosen and its URL recorded, so the mapping says where
    // a dump would lie though none is written here.
    if (copyStreams) {
      // A missing dump directory fails the copy: a capture never creates folders.
      const HRESULT copied = CopyToDump(*serverUrl, path);
      if (FAILED(copied)) {
        trace.TraPrint("KROPLMxVVSCaptureServices::_dumpStreams copy to %s failed 0x%08x\n",
                       path.ConvertToChar(), static_cast<unsigned>(copied));
        // Ends the capture at once with E_FAIL; the copy's own code goes only to the trace. Dumps
        // committed for earlier streams remain, and the mapping file is not reached.
        return E_FAIL;
      }
    }
    KROUnicodeString dumpText;
    result = dumpUrl.ConvertToString(dumpText);
    if (SUCCEEDED(result)) {
      trace.TraPrint("KROPLMxVVSCaptureServices::_dumpStreams stream %d -> %s\n", i,
                     dumpText.ConvertToChar());
      dumpTexts[i] = dumpText;
    }
  }
  return result;
}

HRESULT KROPLMxVVSCaptureServices::_dumpURLMapping(std::FILE* file,
                                                   const KROListPtrKROVVSUrl& fileURLs,
                                                   const KROListValKROUnicodeString& dumpTexts) {
  for (int k = 1; k <= fileURLs.Size(); ++k) {
    const KROVVSUrl* fileUrl = fileURLs[k];
    if (fileUrl == nullptr || !fileUrl->IsSet()) {
      KROPLMxVVSWriteLine("Null file URL passed");
      return E_INVALIDARG;
    }
    if (dumpTexts[k].IsEmpty()) {
      // Pairing this file URL with another stream's dump would mislead; leave it out.
      KROPLMxTracing::TraceOption.TraPrint(
          "KROPLMxVVSCaptureServices::_dumpURLMapping stream %d not dumped, pair left out\n", k);
      continue;
    }
    KROUnicodeString fileText;
    const HRESULT hr = fileUrl->ConvertToString(fileText);
    if (FAILED(hr)) {
      KROPLMxVVSWriteLine("_dumpURLMapping VVSUrl->ConvertToString failed");
      return hr;
    }
    // The file URL comes first and its dump second, so each pair takes two consecutive lines: with
    // stream 2 of 3 left out, the file holds four lines, for streams 1 and 3.
    const KROUnicodeString* const pair[] = {&fileText, &dumpTexts[k]};
    for (const KROUnicodeString* text : pair) {
      // One URL per line: a line end (or a NUL byte) inside a text would shift every
      // later pair.
      if (text->view().find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
        KROPLMxVVSWriteLine("KROPLMxVVSCaptureServices _dumpURLMapping URL text " + text->str() +
                            " holds a line end or a NUL byte");
        return E_INVALIDARG;
      }
      const std::string line = text->str() + "\n";
      // With an element size of 1 the result counts bytes, so a partial write shows as a smaller
      // number.
      if (KROFWrite(line.data(), 1, line.size(), file) != line.size()) {
        KROPLMxVVSWriteLine("KROPLMxVVSCaptureServices _dumpURLMapping FWrite VVSURL Failed");
        return E_FAIL;
      }
    }
  }
  return S_OK;
}

HRESULT KROPLMxVVSCaptureServices::dumpURLMAndStreams(const KROListPtrKROVVSUrl& fileURLs,
                                                      const KROListPtrKROVVSUrl& serverURLs,
                                                      bool copyStreams) {
  try {
    // The helpers index both lists with one counter, so equal sizes are a precondition for
    // everything below.
    if (fileURLs.Size() != serverURLs.Size()) {
      KROPLMxVVSWriteLine("KROPLMxVVSCaptureServices nbfileURLs != nbzubURLs ");
      return E_INVALIDARG;
    }
    if (serverURLs.Size() == 0) {
      KROPLMxVVSWriteLine("KROPLMxVVSCaptureServices nothing to do leaving");
      return S_OK;
    }
    KROUnicodeString dumpDir;
    KROUnicodeString mappingPath;
    {
      // Copied under one lock, so the two paths belong together even if InitCaptureSrv runs
      // meanwhile, and the lock is not held during the slow stream copies.
      const std::lock_guard<std::mutex> guard(_pathsLock);
      dumpDir = _streamDumpDir;
      mappingPath = _mappingFilePath;
    }

    KROListValKROUnicodeString dumpTexts(serverURLs.Size());
    HRESULT hr = _dumpStreams(fileURLs, serverURLs, dumpTexts, copyStreams, dumpDir);
    if (FAILED(hr)) {
      KROPLMxVVSWriteLine("KROPLMxVVSCaptureServices _dumpStreams FAILED");
      return hr;
    }

    KROPLMxVVSCaptureStagedFile staged(mappingPath);
    std::FILE* file = mappingPath.IsEmpty() ? nullptr : KROFOpen(staged.TempPath(), "wt");
    if (file == nullptr) {
      KROPLMxVVSWriteLine("KROPLMxVVSCaptureServices can't openwrite mapping file : " +
                          mappingPath.str());
      return E_INVALIDARG;
    }
    hr = _dumpURLMapping(file, fileURLs, dumpTexts);
    // Closed before hr is examined, so that a failed mapping does not leave the file open; the
    // mapping's own code then takes precedence over a failed close.
    const bool closed = KROFClose(file) == 0;
    if (FAILED(hr)) return hr;
    if (!closed) {
      // Buffered lines that the close could not write are as lost as a failed write.
      KROPLMxVVSWriteLine("KROPLMxVVSCaptureServices _dumpURLMapping FWrite VVSURL Failed");
      return E_FAIL;
    }
    // Commit comes after the close, when the buffered lines have been handed over. The returns
    // above skip it, so an incomplete mapping is never committed.
    if (FAILED(staged.Commit())) {
      KROPLMxVVSWriteLine("KROPLMxVVSCaptureServices can't openwrite mapping file : " +
                          mappingPath.str());
      return E_FAIL;
    }
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
