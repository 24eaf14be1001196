#include "KROVVSUtils.h"

#include <new>
#include <string>

#include "KROFile.h"
#include "KROTrace.h"
#include "KROVVSUrlUtils.h"

namespace {

const KROTrace& VVSTrace() {
  static const KROTrace trace("VVS");
  return trace;
}

// "(<n> bytes)" for a source that is an existing local file, "(no local file)" otherwise.
std::string SourceSize(const KROVVSUrl& source) {
  KROUnicodeString path;
  KROStat64 stat;
  if (FAILED(KROVVSUrlUtils::FromUrlToNativeFilePath(source, path)) ||
      FAILED(KROFileStat64(path, stat)) || stat.isDirectory)
    return " (no local file)";
  return " (" + std::to_string(stat.size) + " bytes)";
}

}  // namespace

HRESULT KROVVSUtils::FromUrlToPath(const KROVVSUrl& url, KROOmxFilePath& path) {
  return KROVVSUrlUtils::FromUrlToNativeFilePath(url, path);
}

HRESULT KROVVSUtils::DumpUrlsAndStreams(const KROOmxArray<KROVVSUrl>& to,
                                        const KROOmxArray<KROVVSUrl>& from, bool withStreams) {
  if (to.Size() != from.Size()) return E_INVALIDARG;
  const KROTrace& trace = VVSTrace();
  if (!trace.IsActive()) return S_OK;
  try {
    trace.TraPrint("KROVVSUtils::DumpUrlsAndStreams %d pair(s)\n", to.Size());
    for (int k = 1; k <= to.Size(); ++k) {
      std::string line = "  [" + std::to_string(k) + "] " + to[k].ToUnicodeString().str() + " -> " +
                         from[k].ToUnicodeString().str();
      if (withStreams) line += SourceSize(from[k]);
      line += '\n';
      // The texts are passed as arguments, never as the format: URLs may hold "%".
      trace.TraPrint("%s", line.c_str());
    }
  } catch (const std::bad_alloc&) {
    // A listing that cannot be built is only a missing trace; the caller goes on.
  }
  return S_OK;
}
