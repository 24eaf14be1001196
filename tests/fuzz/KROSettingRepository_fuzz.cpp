// Fuzzes reading the settings repositories: every value read is the value the file
// holds, numbers are never cut or wrapped, and a failed read leaves the caller's value
// alone. Input: the key on the first line, the repository file's content after it.
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "KROFuzzSupport.h"
#include "KROSettingRepository.h"

namespace {

constexpr unsigned int kSentinel = 0xA5A5A5A5u;
constexpr int kRoom = 4;

// What an unsigned setting holds, worked out independently of the reader: a
// non-negative integer or a text of decimal digits, within the range of unsigned int.
std::optional<unsigned int> Expected(const nlohmann::json& item) {
  constexpr std::uint64_t kMax = std::numeric_limits<unsigned int>::max();
  if (item.is_number_unsigned()) {
    const auto v = item.get<std::uint64_t>();
    if (v > kMax) return std::nullopt;
    return static_cast<unsigned int>(v);
  }
  if (item.is_number_integer()) {
    const auto v = item.get<std::int64_t>();
    if (v < 0 || static_cast<std::uint64_t>(v) > kMax) return std::nullopt;
    return static_cast<unsigned int>(v);
  }
  if (!item.is_string()) return std::nullopt;
  const std::string& text = item.get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > kMax) return std::nullopt;  // checked at each digit: nothing can wrap
  }
  return static_cast<unsigned int>(v);
}

// A reader may refuse a text of more digits than any unsigned int needs (leading
// zeros), but must read every shorter valid one.
bool MayRefuse(const nlohmann::json& item) {
  return item.is_string() && item.get_ref<const std::string&>().size() > 10;
}

void CheckText(const KROSettingRepository& repository, const char* key,
               const nlohmann::json* item) {
  KROUnicodeString value("kept");
  const int read = repository.ReadSetting(key, value);
  if (item != nullptr && item->is_string()) {
    KRO_FUZZ_CHECK(read == 1 && value.str() == item->get_ref<const std::string&>());
  } else if (item != nullptr && item->is_number()) {
    KRO_FUZZ_CHECK(read == 1 && value.str() == item->dump());
  } else if (item != nullptr && item->is_boolean() && read == 1) {
    KRO_FUZZ_CHECK(value.str() == item->dump());  // "true" or "false", where read as text
  } else {
    KRO_FUZZ_CHECK(read == 0 && value.str() == "kept");
  }
}

void CheckOne(const KROSettingRepository& repository, const char* key, const nlohmann::json* item) {
  unsigned int value = kSentinel;
  const int read = repository.ReadSetting(key, &value, 1);
  KRO_FUZZ_CHECK(read == 0 || read == 1);
  // An array of one entry fits one value and is read as that entry; a longer one does not.
  const nlohmann::json* single = item;
  if (item != nullptr && item->is_array()) single = item->size() == 1 ? &(*item)[0] : nullptr;
  const std::optional<unsigned int> expected =
      single != nullptr && !single->is_array() ? Expected(*single) : std::nullopt;
  if (read == 1) {
    KRO_FUZZ_CHECK(expected.has_value() && value == *expected);
  } else {
    KRO_FUZZ_CHECK(value == kSentinel);
    KRO_FUZZ_CHECK(!expected.has_value() || MayRefuse(*single));
  }
}

void CheckArray(const KROSettingRepository& repository, const char* key,
                const nlohmann::json* item) {
  unsigned int values[kRoom];
  for (unsigned int& v : values) v = kSentinel;
  const int read = repository.ReadSetting(key, values, kRoom);
  KRO_FUZZ_CHECK(read >= 0 && read <= kRoom);
  if (read == 0) {
    for (const unsigned int v : values) KRO_FUZZ_CHECK(v == kSentinel);
    return;
  }
  KRO_FUZZ_CHECK(item != nullptr);
  if (!item->is_array()) {
    KRO_FUZZ_CHECK(read == 1 && Expected(*item) == values[0]);
    return;
  }
  KRO_FUZZ_CHECK(static_cast<std::size_t>(read) == item->size());
  for (int i = 0; i < read; ++i)
    KRO_FUZZ_CHECK(Expected((*item)[static_cast<std::size_t>(i)]) == values[i]);
  for (int i = read; i < kRoom; ++i) KRO_FUZZ_CHECK(values[i] == kSentinel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    ::setenv("KRO_SETTINGS_DIR", kro_fuzz::PrivateDir().c_str(), 1);
    return true;
  }();
  (void)ready;

  const std::string input = kro_fuzz::Text(data, size);
  const std::size_t newline = input.find('\n');
  // The reader takes C strings: a key ends at its first NUL.
  const std::string key =
      std::string(newline == std::string::npos ? "Key" : input.substr(0, newline)).c_str();
  const std::string content = newline == std::string::npos ? input : input.substr(newline + 1);
  kro_fuzz::WriteFile(kro_fuzz::PrivateDir() / "Fuzz.json", content);

  const nlohmann::json parsed = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
  const nlohmann::json* item = nullptr;
  if (parsed.is_object()) {
    const auto it = parsed.find(key);
    if (it != parsed.end()) item = &*it;
  }

  const KROSettingRepository* repository = KROSettingRepository::GetRepository("Fuzz");
  KRO_FUZZ_CHECK(repository != nullptr);
  CheckText(*repository, key.c_str(), item);
  CheckOne(*repository, key.c_str(), item);
  CheckArray(*repository, key.c_str(), item);
  return 0;
}
