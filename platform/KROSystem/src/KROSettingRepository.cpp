/*
 * Finds a JSON settings file by name in a directory chosen from the environment, keeps its parsed
 * content in memory and answers lookups from it. GetRepository keeps one object per accepted name
 * and reloads it at every call. Reload builds the new content aside and swaps it in under _mutex,
 * which Check and ReadSetting hold while they look at it. ReadSetting answers 0 without saying
 * why, so a caller who needs the reason asks Check.
 */
#include "KROSettingRepository.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <nlohmann/json.hpp>

#include "KROExceptionResult.h"

struct KROSettingRepository::Content {
  // Stays an empty object when the file is absent or its reading failed, so lookups then find
  // nothing.
  nlohmann::json values = nlohmann::json::object();
  // Also stays S_FALSE when no file was looked for, because no settings directory is known or the
  // name is empty.
  HRESULT read = S_FALSE;  // KROSettingsFile::Read's answer
  std::string problem;     // when read failed
  std::string path;
};

namespace {
// A name may only designate a file directly inside the settings directory.
bool IsAcceptableName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  const std::string_view text(name);
  // ".." is refused anywhere in the name, so "a..b" is turned down too.
  return text.find('/') == std::string_view::npos && text.find('\\') == std::string_view::npos &&
         text.find("..") == std::string_view::npos;
}

// A variable set to an empty text counts as unset, so SettingsDirectory moves on to the next one.
const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

// One unsigned value: a non-negative integer, or a text of decimal digits only.
bool ToUnsigned(const nlohmann::json& item, unsigned int& value) {
  std::uint64_t v = 0;
  // ToNumber accepts 64-bit values; without the bound, 4294967296 would be cast to 0.
  if (!KROSettingsFile::ToNumber(item, v) || v > std::numeric_limits<unsigned int>::max())
    return false;
  value = static_cast<unsigned int>(v);
  return true;
}
}  // namespace

KROSettingRepository::KROSettingRepository(std::string name)
    : _name(std::move(name)), _content(std::make_unique<Content>()) {}

KROSettingRepository::~KROSettingRepository() = default;

std::string KROSettingRepository::SettingsDirectory() {
  // The first variable that is set wins. This one is used as it stands, while the others get a
  // subfolder: HOME=/home/u gives /home/u/.config/kro.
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
  // The empty name makes Reload skip the file, so a refused name or a lack of memory still yields
  // a non-null pointer whose lookups find nothing.
  static auto* refused = new KROSettingRepository(std::string());
  try {
    if (!IsAcceptableName(name)) return refused;
    KROSettingRepository* repository;
    {
      std::lock_guard<std::mutex> guard(registryMutex);
      // A new name gets a null slot first; if creating its repository throws, the null stays and
      // the next call tries again.
      auto& slot = (*registry)[name];
      if (slot == nullptr) slot = new KROSettingRepository(name);
      repository = slot;
    }
    // Runs after registryMutex is released, so a slow file does not hold up requests for other
    // names. Earlier holders of this pointer see the new values too.
    repository->Reload();
    return repository;
  } catch (const std::bad_alloc&) {
    return refused;
  }
}

void KROSettingRepository::Reload() {
  auto fresh = std::make_unique<Content>();
  const std::string dir = SettingsDirectory();
  if (!dir.empty() && !_name.empty()) {
    KROSettingsFile::Content content;
    fresh->path = dir + "/" + _name + ".json";
    fresh->read = KROSettingsFile::Read(fresh->path, content, fresh->problem);
    if (SUCCEEDED(fresh->read)) fresh->values = std::move(content.object);
  }
  // The file was read before locking; readers see either the old content or the new one, whole.
  std::lock_guard<std::mutex> guard(_mutex);
  _content = std::move(fresh);
}

HRESULT KROSettingRepository::Check(std::initializer_list<KROSettingsFile::Key> keys,
                                    std::string& problem) const {
  try {
    std::lock_guard<std::mutex> guard(_mutex);
    if (FAILED(_content->read)) {
      // KROSettingsFile::Read sets no text when it ends in its catch-all, hence the general one.
      problem = _content->problem.empty() ? "settings repository " + _name + ": cannot be read"
                                          : _content->problem;
      return E_FAIL;
    }
    if (_content->read == S_FALSE) return S_FALSE;
    return KROSettingsFile::Check(_content->values, keys, _content->path, problem) ? S_OK : E_FAIL;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

// Numbers and booleans come back as their JSON text, such as "10" or "true". Null, arrays and
// objects answer 0 and leave value untouched.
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
    if (it->is_number() || it->is_boolean()) {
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
    // Converted aside first: with [1, "x"] the caller's array is not touched.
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
