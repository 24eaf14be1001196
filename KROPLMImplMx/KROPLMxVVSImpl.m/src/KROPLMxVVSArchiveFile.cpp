#include "KROPLMxVVSArchiveFile.h"

#include <string>
#include <string_view>

#include "KROFile.h"
#include "KROPLMxTracing.h"
#include "KROTempName.h"
#include "KROTempRegistry.h"
#include "KROTempSweep.h"

namespace {

constexpr std::string_view kPrefix = "kro-archive-";
constexpr std::string_view kSuffix = ".zip";

// Whether the text can name a file: well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF) without NUL.
bool IsFileNameText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra = 0;
    unsigned int value = 0;
    unsigned int minimum = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      value = c & 0x1F;
      minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      value = c & 0x0F;
      minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      value = c & 0x07;
      minimum = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace

HRESULT KROPLMxVVSArchiveFile::Create(const KROUnicodeString& temporaryDirectory,
                                      const std::function<void(const KROUnicodeString&)>& record,
                                      KROILockBytes2*& oLockBytes) {
  oLockBytes = nullptr;
  // The unique text names its owner, so that the archives of a process that died before
  // extracting them are removed by the next one (and by an interruption handler).
  const std::string folder = KRONativePath(temporaryDirectory);
  KROTempSweep::SweepOnce(folder, kPrefix, kSuffix);
  const std::string fileName = KROTempName::Make(kPrefix) + std::string(kSuffix);

  KROPLMxTracing::TraceOption.TraPrint("Creating output stream in tmp dir\n");
  KROUnicodeString path = temporaryDirectory;
  path.Append("\\");
  path.Append(KROUnicodeString(fileName));
  record(path);

  if (!IsFileNameText(path.view())) return E_FAIL;
  KROTempRegistry::Add(KRONativePath(path));
  return KROCreateFileILockBytes2(path, &oLockBytes, 0);
}
