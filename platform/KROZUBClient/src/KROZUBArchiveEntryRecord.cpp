/*
 * Keeps a stream's recorded size and MD5 in an archive entry's comment, and checks the entry's
 * bytes against such a record. Comment writes the text and Parse reads it back; whether an MD5 is
 * present is what carries checksumControl between them. Check leaves the work to a
 * KROZUBStreamCheck and rewords only its verdict of damage.
 */
#include "KROZUBArchiveEntryRecord.h"

#include <charconv>

#include "KROZUBStreamCheck.h"

namespace {
constexpr std::string_view kSizeKey = "kro-record size=";
constexpr std::string_view kMd5Key = " md5=";
}  // namespace

std::string KROZUBArchiveEntryRecord::Comment(const KROZUBStreamInfo& recorded,
                                              bool checksumControl) {
  std::string text(kSizeKey);
  text += std::to_string(recorded.size);
  // The default MD5 is left out even with checksumControl on, so a 12-byte stream then gives
  // "kro-record size=12", which Parse reads as checksumControl false.
  if (checksumControl && !(recorded.md5 == KROMD5::DEFAULT_KROMD5)) {
    text += kMd5Key;
    text += recorded.md5.ToHex();
  }
  return text;
}

HRESULT KROZUBArchiveEntryRecord::Parse(const std::string& comment, KROZUBStreamInfo& recorded,
                                        bool& checksumControl) {
  std::string_view rest(comment);
  if (rest.substr(0, kSizeKey.size()) != kSizeKey) return E_FAIL;
  rest.remove_prefix(kSizeKey.size());
  // When digits run to the end this is npos, and substr then takes the whole rest as the number.
  const std::size_t digits = rest.find_first_not_of("0123456789");
  const std::string_view number = rest.substr(0, digits);
  std::uint64_t size = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), size);
  // A size beyond 64 bits, such as 18446744073709551616, sets error and is refused instead of
  // wrapping.
  if (number.empty() || error != std::errc() || end != number.data() + number.size()) return E_FAIL;
  rest.remove_prefix(number.size());
  KROMD5 md5;
  const bool hasMd5 = !rest.empty();
  if (hasMd5) {
    if (rest.substr(0, kMd5Key.size()) != kMd5Key) return E_FAIL;
    rest.remove_prefix(kMd5Key.size());
    if (!KROMD5::FromHex(rest, md5)) return E_FAIL;
  }
  // Results are stored only here, so a refused comment leaves both outputs as they were.
  recorded.size = size;
  recorded.md5 = md5;
  checksumControl = hasMd5;
  return S_OK;
}

KROZUBArchiveEntryRecord::Check::Check(const KROUnicodeString& name,
                                       const KROZUBStreamInfo& recorded, bool checksumControl)
    : _check(std::make_unique<KROZUBStreamCheck>(name, recorded, checksumControl)) {}

KROZUBArchiveEntryRecord::Check::~Check() = default;

HRESULT KROZUBArchiveEntryRecord::Check::Add(const void* data, std::size_t size,
                                             std::string& error) {
  return _check->Add(data, size, error);
}

HRESULT KROZUBArchiveEntryRecord::Check::Finish(std::string& error) {
  const HRESULT hr = _check->Finish(error);
  // The store's bytes passed its check when the archive was built: a difference now is
  // the archive's, not damage in the store.
  if (hr != KRO_E_ZUB_STREAM_DAMAGED) return hr;
  error = "zip archive entry '" + _check->Name().str() +
          "' does not have the MD5 the store recorded for it";
  return KRO_E_ZUB_CHECKSUM_MISMATCH;
}
