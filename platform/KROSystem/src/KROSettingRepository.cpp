#include "KROSettingRepository.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <sstream>

struct KROSettingRepository::Content {
  nlohmann::json values = nlohmann::json::object();
};

namespace {
// A name may only designate a file directly inside the settings directory.
bool IsAcceptableName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  const std::string_view text(name);
  return text.find('/') == std::string_view::npos && text.find('\\') == std::string_view::npos &&
         text.find("..") == std::string_view::npos;
}

const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

// One unsigned value: a non-negative integer, or a text of decimal digits only.
bool ToUnsigned(const nlohmann::json& item, unsigned int& value) {
  constexpr auto kMax = std::numeric_limits<unsigned int>::max();
  if (item.is_number_unsigned()) {
    const auto v = item.get<std::uint64_t>();
    if (v > kMax) return false;
    value = static_cast<unsigned int>(v);
    return true;
  }
  if (item.is_number_integer()) {  // a signed integer: only its non-negative part is taken
    const auto v = item.get<std::int64_t>();
    if (v < 0 || static_cast<std::uint64_t>(v) > kMax) return false;
    value = static_cast<unsigned int>(v);
    return true;
  }
  if (!item.is_string()) return false;
  const std::string& text = item.get_ref<const std::string&>();
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > kMax) return false;
  value = static_cast<unsigned int>(v);
  return true;
}
}  // namespace

KROSettingRepository::KROSettingRepository(std::string name)
    : _name(std::move(name)), _content(std::make_unique<Content>()) {}

KROSettingRepository::~KROSettingRepository() = default;

std::string KROSettingRepository::SettingsDirectory() {
  if (const char* dir = NonEmptyEnv("KRO_SETTINGS_DIR")) return dir;
  if (const char* dir = NonEmptyEnv("XDG_CONFIG_HOME")) return std::string(dir) + "/kro";
  if (const char* dir = NonEmptyEnv("HOME")) return std::string(dir) + "/.config/kro";
  return {};
}

KROSettingRepository* KROSettingRepository::GetRepository(const char* name, int, int,
                                                          KROSettingController*) {
  static std::mutex registryMutex;
  // Repositories are never freed: callers keep the pointer for the life of the process.
  static auto* registry = new std::map<std::string, KROSettingRepository*>();
  static auto* refused = new KROSettingRepository(std::string());
  try {
    if (!IsAcceptableName(name)) return refused;
    KROSettingRepository* repository;
    {
      std::lock_guard<std::mutex> guard(registryMutex);
      auto& slot = (*registry)[name];
      if (slot == nullptr) slot = new KROSettingRepository(name);
      repository = slot;
    }
    repository->Reload();
    return repository;
  } catch (const std::bad_alloc&) {
    return refused;
  }
}

void KROSettingRepository::Reload() {
  auto fresh = std::make_unique<Content>();
  const std::string dir = SettingsDirectory();
  if (!dir.empty()) {
    std::ifstream in(dir + "/" + _name + ".json", std::ios::binary);
    if (in) {
      nlohmann::json parsed = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
      if (parsed.is_object()) fresh->values = std::move(parsed);
    }
  }
  std::lock_guard<std::mutex> guard(_mutex);
  _content = std::move(fresh);
}

int KROSettingRepository::ReadSetting(const char* key, KROUnicodeString& value) const {
  if (key == nullptr) return 0;
  try {
    std::lock_guard<std::mutex> guard(_mutex);
    const auto it = _content->values.find(key);
    if (it == _content->values.end()) return 0;
    if (it->is_string()) {
      value = KROUnicodeString(it->get<std::string>());
      return 1;
    }
    if (it->is_number()) {
      value = KROUnicodeString(it->dump());
      return 1;
    }
  } catch (const std::exception&) {
  }
  return 0;
}

int KROSettingRepository::ReadSetting(const char* key, unsigned int* values, int count) const {
  if (key == nullptr || values == nullptr || count < 1) return 0;
  try {
    std::lock_guard<std::mutex> guard(_mutex);
    const auto it = _content->values.find(key);
    if (it == _content->values.end()) return 0;
    if (!it->is_array()) {
      unsigned int v = 0;
      if (!ToUnsigned(*it, v)) return 0;
      values[0] = v;
      return 1;
    }
    // An array longer than the caller's room would be cut silently: refuse it.
    const std::size_t n = it->size();
    if (n == 0 || n > static_cast<std::size_t>(count)) return 0;
    std::vector<unsigned int> read(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!ToUnsigned((*it)[i], read[i])) return 0;
    }
    std::copy(read.begin(), read.end(), values);
    return static_cast<int>(n);
  } catch (const std::exception&) {
  }
  return 0;
}
