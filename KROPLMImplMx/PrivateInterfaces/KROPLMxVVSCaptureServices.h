// KROPLMxVVSCaptureServices: debug captures of transferred streams. Each server stream
// is copied into a dump directory, and a mapping file pairs every local file URL with
// the file URL of its dumped copy (static functions and process-wide data only).
//
// Mapping file: for n pairs, 2n lines each ended by "\n": file URL k's text, then the
// text of the file URL of dump file k. Nothing else (no header, no count).
//
// Dump file name: the server URL's text with every "/" turned into "\", reduced to its
// file name by KROFileInputStreamSource::_getFileName. When no name can be derived, or
// the derived one holds "/", "\" or ".." (it must stay inside the dump directory), or an
// earlier stream of the same capture already took it (its dump would be overwritten),
// the name is "<n>.streamGenerated", n being a process-wide counter starting at 0 and
// counting on across captures. The dump file is <dump directory> + "\" + name.
//
// Thread-safety: the two paths are process-wide and guarded; a capture reads them once
// when it starts, so set them before capturing. The generated-name counter is atomic,
// so captures running at once never share a generated name. Messages go to standard
// output, one line each; traces to the provider's trace channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "KROListPtrKROVVSUrl.h"
#include "KROListValKROUnicodeString.h"
#include "KROPLMxVVSImpl_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROPLMXVVSIMPL_EXPORT KROPLMxVVSCaptureServices {
 public:
  KROPLMxVVSCaptureServices() = delete;

  // The dump directory becomes directory, the mapping file directory + "\" + name.
  // When memory runs out, both stay as they were.
  static void InitCaptureSrv(const KROUnicodeString& directory, const KROUnicodeString& name);
  // Replace one path each (unchanged when memory runs out).
  static void setStreamDumpDir(const KROUnicodeString& directory);
  static void setMappingFile(const KROUnicodeString& path);

  // Dumps the server URLs' streams (when copyStreams is set; the dump directory is
  // created when missing, its parent must exist) and writes the mapping file.
  // fileURLs[k] belongs to serverURLs[k]. Results and messages:
  //   lists of different lengths   "KROPLMxVVSCaptureServices nbfileURLs != nbzubURLs "
  //                                E_INVALIDARG, nothing dumped
  //   empty lists                  "KROPLMxVVSCaptureServices nothing to do leaving", S_OK
  //   a copy fails, or the last    "KROPLMxVVSCaptureServices _dumpStreams FAILED", E_FAIL
  //   stream's dump URL cannot be  for a copy, else that code (E_INVALIDARG for an
  //   made (an empty slot, no      empty slot or an unset dump directory); the mapping
  //   dump directory)              file is not written
  //   mapping file not writable    "KROPLMxVVSCaptureServices can't openwrite mapping
  //                                file : " + path, E_INVALIDARG
  //   empty file URL slot          "Null file URL passed", E_INVALIDARG
  //   a file URL without text      "_dumpURLMapping VVSUrl->ConvertToString failed", its code
  //   a write fails                "KROPLMxVVSCaptureServices _dumpURLMapping FWrite
  //                                VVSURL Failed", E_FAIL
  // A pair whose stream could not be dumped while the last one could is left out of
  // the mapping (and traced). The mapping file is written under a temporary name and
  // only then replaces the previous one, so a failed capture never leaves a partial
  // mapping; dump files already copied stay when a later step fails. E_OUTOFMEMORY.
  static HRESULT dumpURLMAndStreams(const KROListPtrKROVVSUrl& fileURLs,
                                    const KROListPtrKROVVSUrl& serverURLs, bool copyStreams);

 private:
  // One entry per server URL, in order: the text of its dump file's URL, or empty when
  // it could not be dumped. Returns the last stream's result (S_OK for none), or E_FAIL
  // at once when a copy fails.
  static HRESULT _dumpStreams(const KROListPtrKROVVSUrl& fileURLs,
                              const KROListPtrKROVVSUrl& serverURLs,
                              KROListValKROUnicodeString& dumpTexts, bool copyStreams,
                              const KROUnicodeString& dumpDir);
  // Writes the mapping lines into an open file.
  static HRESULT _dumpURLMapping(std::FILE* file, const KROListPtrKROVVSUrl& fileURLs,
                                 const KROListValKROUnicodeString& dumpTexts);

  static KROUnicodeString _streamDumpDir;
  static KROUnicodeString _mappingFilePath;
  static std::mutex _pathsLock;
  static std::atomic<std::uint32_t> _generatedNameCounter;
};
