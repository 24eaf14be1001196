#include "KROSysZipFile.h"

#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <string>

#include "KROExceptionResult.h"
#include "KROFile.h"

namespace {
constexpr int kReadMode = 3;

// Reads once past the declared end: libzip checks an entry's CRC and length only when a
// read reaches its end, and a caller that stops at the declared size would never see a
// damaged entry otherwise.
HRESULT VerifyEnd(zip_file_t* entry) {
  char probe;
  return zip_fread(entry, &probe, 1) == 0 ? S_OK : E_FAIL;
}
// libzip also answers ZIP_ER_NOENT for an archive whose entries point at data that is
// not there, which is a damaged archive, not a missing one.
bool IsAbsent(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}
}  // namespace

struct KROSysZipFile::State {
  zip_t* archive = nullptr;
  zip_file_t* entry = nullptr;
  // Declared content size of the open entry and what has been delivered of it so far.
  std::uint64_t entrySize = 0;
  std::uint64_t delivered = 0;
  // Whether the end of the open entry (and with it libzip's CRC and size checks) has
  // been reached.
  bool verified = false;
  // An entry listed as empty whose CRC is not that of no bytes: libzip reads nothing of
  // an empty entry, so it checks nothing, and the listing itself tells the damage.
  bool damagedEmpty = false;
};

KROSysZipFile::KROSysZipFile(int /*kind*/) : _state(std::make_unique<State>()) {}

KROSysZipFile::~KROSysZipFile() { Close(0); }

HRESULT KROSysZipFile::OpenZip(const KROUnicodeString& path, int mode, int flags) {
  if (mode != kReadMode || flags != 0 || path.IsEmpty()) return E_INVALIDARG;
  if (_state->archive != nullptr) return STG_E_INVALIDFUNCTION;
  try {
    int error = 0;
    const std::string native = KRONativePath(path);
    // ZIP_CHECKCONS: a central directory that disagrees with the local headers is
    // refused here rather than surfacing as odd reads later.
    zip_t* archive = zip_open(native.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr)
      return error == ZIP_ER_NOENT && IsAbsent(native) ? STG_E_FILENOTFOUND : E_FAIL;
    _state->archive = archive;
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROSysZipFile::OpenZip(const OBRSysPath& path, int mode, int flags) {
  return OpenZip(path.Text(), mode, flags);
}

HRESULT KROSysZipFile::BrowseZip(std::vector<KROUnicodeString>& names,
                                 std::vector<std::uint64_t>& sizes) {
  if (_state->archive == nullptr) return STG_E_INVALIDHANDLE;
  try {
    const zip_int64_t count = zip_get_num_entries(_state->archive, 0);
    if (count < 0) return E_FAIL;
    std::vector<KROUnicodeString> foundNames;
    std::vector<std::uint64_t> foundSizes;
    foundNames.reserve(static_cast<std::size_t>(count));
    foundSizes.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(_state->archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
          (st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0)
        return E_FAIL;
      foundNames.emplace_back(st.name);
      foundSizes.push_back(st.size);
    }
    names = std::move(foundNames);
    sizes = std::move(foundSizes);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROSysZipFile::OpenFileInZip(const KROUnicodeString& name, int flags1, int flags2) {
  if (flags1 != 0 || flags2 != 0) return E_INVALIDARG;
  if (_state->archive == nullptr) return STG_E_INVALIDHANDLE;
  if (_state->entry != nullptr) return STG_E_INVALIDFUNCTION;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(_state->archive, name.ConvertToChar(), 0, &st) != 0 ||
      (st.valid & ZIP_STAT_SIZE) == 0)
    return E_FAIL;
  zip_file_t* entry = zip_fopen(_state->archive, name.ConvertToChar(), 0);
  if (entry == nullptr) return E_FAIL;
  _state->entry = entry;
  _state->entrySize = st.size;
  _state->delivered = 0;
  _state->verified = false;
  _state->damagedEmpty = st.size == 0 && (st.valid & ZIP_STAT_CRC) != 0 && st.crc != 0;
  return S_OK;
}

HRESULT KROSysZipFile::EntryComment(const KROUnicodeString& name, std::string& comment) {
  if (_state->archive == nullptr) return STG_E_INVALIDHANDLE;
  const zip_int64_t index = zip_name_locate(_state->archive, name.ConvertToChar(), 0);
  if (index < 0) return E_FAIL;
  zip_uint32_t length = 0;
  const char* text = zip_file_get_comment(_state->archive, static_cast<zip_uint64_t>(index),
                                          &length, ZIP_FL_ENC_RAW);
  try {
    comment.assign(text != nullptr ? text : "", text != nullptr ? length : 0);
  } catch (...) {
    return KROResultFromCaughtException();
  }
  return S_OK;
}

HRESULT KROSysZipFile::ReadBufferInZip(void* buffer, std::uint32_t size, std::uint32_t* read) {
  if (read == nullptr || (buffer == nullptr && size != 0)) return E_INVALIDARG;
  *read = 0;
  State& s = *_state;
  if (s.entry == nullptr) return STG_E_INVALIDHANDLE;
  const std::uint64_t remaining = s.entrySize - s.delivered;
  // Never ask libzip for more than the declared rest, so that the end is reached by a
  // read of its own whose result is not merged with data (see VerifyEnd).
  const std::uint64_t wanted = remaining < size ? remaining : size;
  if (wanted > 0) {
    const zip_int64_t n = zip_fread(s.entry, buffer, wanted);
    // No data before the declared end means a truncated entry: report it rather than
    // let the caller loop on empty reads.
    if (n <= 0) return E_FAIL;
    s.delivered += static_cast<std::uint64_t>(n);
    *read = static_cast<std::uint32_t>(n);
  }
  if (s.delivered == s.entrySize && !s.verified) {
    s.verified = true;
    if (s.damagedEmpty || FAILED(VerifyEnd(s.entry))) {
      *read = 0;
      return E_FAIL;
    }
  }
  return S_OK;
}

HRESULT KROSysZipFile::CloseFileInZip() {
  State& s = *_state;
  if (s.entry == nullptr) return STG_E_INVALIDHANDLE;
  // zip_fclose answers the entry's first read error again; it was reported already.
  const HRESULT hr = zip_fclose(s.entry) == 0 ? S_OK : E_FAIL;
  s.entry = nullptr;
  s.entrySize = s.delivered = 0;
  s.verified = s.damagedEmpty = false;
  return hr;
}

HRESULT KROSysZipFile::Close(int /*flag*/) {
  if (_state->archive == nullptr) return S_FALSE;
  if (_state->entry != nullptr) CloseFileInZip();
  // The archive was opened read-only: nothing to write back.
  zip_discard(_state->archive);
  _state->archive = nullptr;
  return S_OK;
}
